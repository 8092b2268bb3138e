#pragma once

#include "matching/ClassificatorInterface.h"

class CKdTreeIndex;
class CKdTreeSearcher;
class CSearcherPool;

// How CNearestNeighbor searches; fixed when the classifier is constructed.
enum class NearestNeighborMethod {
    ExhaustiveSearch = 0,  // scan of a private copy of the training set
    KdTree = 1,            // best-bin-first kd-tree search bounded by kdTreeMaxLeaves
    Accelerator = 2,       // delegation to the optional accelerator library
};

// Nearest-neighbour classifier. Distances are squared Euclidean distances (no square root),
// summed over the coordinates in increasing order with each difference rounded to float, its
// square added in double and the sum rounded to float after every addition.
//
// Failures print one "error: " line (not trained, query dimension differs from the trained
// one) and leave every output untouched. ClassifyBundle spreads its queries over
// Execution::ThreadCount() threads, each searching with its own kd-tree searcher and writing
// the results of its queries by query index, so the results do not depend on the thread count.
// The classifier itself answers one call at a time (Train, Classify and ClassifyBundle must not
// overlap).
class CNearestNeighbor : public CClassificatorInterface {
public:
    // An untrained classifier using searchMethod; allocates nothing.
    explicit CNearestNeighbor(NearestNeighborMethod searchMethod);
    // Releases the training copy and the kd-tree, then calls the accelerator's clean-up entry
    // whenever it is bound, whatever the method.
    ~CNearestNeighbor() override;

    CNearestNeighbor(const CNearestNeighbor&) = delete;
    CNearestNeighbor& operator=(const CNearestNeighbor&) = delete;

    // Replaces the training set by the count vectors of dimension floats in data (see
    // CClassificatorInterface). The classifier is untrained from the start of the call until
    // it succeeds: with count < 1 or dimension < 1 it returns false without a message and
    // keeps its old data, and every later classification is refused until a Train succeeds.
    // Method Accelerator hands the data to the accelerator and fails when its training entry
    // is unbound or declines.
    bool Train(const float* data, int dimension, int count) override;
    // Classifies count queries of dimension floats stored back to back; writes indices[k] and
    // distances[k] (squared) for query k. A count of 0 or less writes nothing and succeeds
    // (the accelerator receives the count unchanged). Returns false when not trained, on a
    // dimension mismatch, or when the accelerator's entry is unbound or fails.
    bool ClassifyBundle(const float* queries, int dimension, int count, int* indices,
                        float* distances) override;
    // ClassifyBundle that also writes secondDistances[k], the squared distance of the second
    // nearest training vector the search examined (the largest finite float when it examined
    // only one), for a ratio test; indices and distances are ClassifyBundle's bit for bit.
    // Methods KdTree and ExhaustiveSearch only: with the accelerator it returns false.
    bool ClassifyBundleTwo(const float* queries, int dimension, int count, int* indices,
                           float* distances, float* secondDistances);
    // Returns the index of the nearest training vector and writes its squared distance; -1
    // when not trained, on a dimension mismatch, or when the accelerator's entry is unbound or
    // fails. A kd-tree search reports the nearest of the points it examined.
    int Classify(const float* query, int dimension, float& distance) override;

    NearestNeighborMethod Method() const { return method; }
    bool IsTrained() const { return trained; }

private:
    // Nearest training vector by a scan of the training copy; -1 and the largest finite float
    // when no distance is below that.
    int SearchExhaustive(const float* query, float& distance) const;
    // The same, also writing the second least squared distance into secondDistance.
    int SearchExhaustiveTwo(const float* query, float& distance, float& secondDistance) const;
    // Nearest training vector found by the kd-tree within kdTreeMaxLeaves leaves, searched with
    // searcher.
    int SearchKdTree(CKdTreeSearcher& searcher, const float* query, float& distance) const;
    // The training index a kd-tree search found in record (its slot after the coordinates);
    // -1 with distance set to the largest finite float when record is null.
    int IndexOfRecord(const float* record, float& distance) const;
    // Prints the message and returns false when the classifier cannot take queries of
    // queryDimension.
    bool CheckReady(int queryDimension) const;

    int dimension;
    int count;
    float* trainingData;       // count * dimension floats, owned (method ExhaustiveSearch)
    CKdTreeIndex* kdTree;      // owned (method KdTree)
    CSearcherPool* searchers;  // owned: idle kd-tree searchers of ClassifyBundle's threads

public:
    // Largest number of kd-tree leaves one query may examine; 0 or less: unbounded. Written
    // directly by the caller and read by every kd-tree query. Declared here, between the
    // private members, so that the object keeps its layout: dimension, count, training copy,
    // tree, leaf budget, trained flag, method.
    int kdTreeMaxLeaves;

private:
    bool trained;
    NearestNeighborMethod method;
};
