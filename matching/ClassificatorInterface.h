#pragma once

// A classifier of fixed-length float vectors: trained once with a set of vectors, it answers
// for each query vector which training vector is nearest (its 0-based position in the training
// set) and how far away it is. A set of n vectors of dimension d is one array of n * d floats,
// vector i at elements i * d ... i * d + d - 1.
class CClassificatorInterface {
public:
    virtual ~CClassificatorInterface() = default;

    // Replaces the training set with the count vectors of dimension floats in data. The caller
    // keeps data; the classifier copies what it needs. Returns true when ready to classify.
    virtual bool Train(const float* data, int dimension, int count) = 0;
    // Classifies count queries stored back to back; writes indices[k] and distances[k] for
    // query k (the caller provides at least count elements in each). Returns true on success.
    virtual bool ClassifyBundle(const float* queries, int dimension, int count, int* indices,
                                float* distances) = 0;
    // Returns the index of the training vector nearest to query and writes its distance, or
    // returns -1 on failure.
    virtual int Classify(const float* query, int dimension, float& distance) = 0;
};
