#include "python/PythonKdTree.h"

// A thin owner of a CNearestNeighbor with the kd-tree method, the classifier the recognition
// matches with: the same tree, search and distances, over rows the caller chooses. The
// classifier keeps its own copy of the rows, and each query call runs its bundle search as one
// computation (see Computation.h), so the tree is never searched by two calls at once.

#include "python/Arguments.h"
#include "python/Computation.h"
#include "python/PictureArrays.h"

#include <vector>

namespace py = pybind11;

CPythonKdTree::CPythonKdTree(const py::handle& descriptors)
    : rows(0),
      columns(0),
      classifier(std::make_unique<CNearestNeighbor>(NearestNeighborMethod::KdTree)) {
    py::array_t<float> matrix = PictureArrays::ToFiniteMatrix(descriptors, "descriptors", false);
    const int count = static_cast<int>(matrix.shape(0));
    const int dimension = static_cast<int>(matrix.shape(1));
    bool trained = false;
    {
        py::gil_scoped_release release;
        CComputation computation(0);
        trained = classifier->Train(matrix.data(), dimension, count);
    }
    if (!trained) throw std::runtime_error("the kd-tree could not be built");
    rows = count;
    columns = dimension;
}

py::tuple CPythonKdTree::Query(const py::handle& queries, const py::handle& leaves,
                               const py::handle& threads) {
    const int leafBound =
        Arguments::IntegerParameter(leaves, "leaves", RecognitionParameter::KdTreeLeaves);
    const int threadCount = Arguments::Threads(threads);
    py::array_t<float> matrix = PictureArrays::ToFiniteMatrix(queries, "queries", true);
    if (matrix.shape(1) != columns) {
        throw py::value_error("queries have " + std::to_string(matrix.shape(1)) +
                              " values per row, the tree's rows " + std::to_string(columns));
    }
    const int count = static_cast<int>(matrix.shape(0));
    py::array_t<int64_t> indices(count);
    py::array_t<float> distances(count);
    std::vector<int> found(static_cast<size_t>(count));
    bool classified = false;
    std::string messages;
    {
        int64_t* indexOut = indices.mutable_data();
        float* distanceOut = distances.mutable_data();
        py::gil_scoped_release release;
        CComputation computation(threadCount);
        classifier->kdTreeMaxLeaves = leafBound;
        classified =
            classifier->ClassifyBundle(matrix.data(), columns, count, found.data(), distanceOut);
        for (int i = 0; i < count; i++) indexOut[i] = found[static_cast<size_t>(i)];
        messages = computation.MessageText();
    }
    if (!classified) throw std::runtime_error("the kd-tree search failed: " + messages);
    return py::make_tuple(indices, distances);
}
