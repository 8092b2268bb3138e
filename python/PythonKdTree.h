#pragma once

#include "matching/NearestNeighbor.h"

#include <memory>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

// harrissift.KdTree: the recognition's kd-tree classifier over any N x D float32 rows.
class CPythonKdTree {
public:
    // Copies the rows of descriptors (N x D float32, N and D at least 1, every value finite)
    // into a new tree. Raises TypeError or ValueError for anything else.
    explicit CPythonKdTree(const pybind11::handle& descriptors);

    // For every row of queries (Q x D float32, the tree's D, every value finite; Q may be 0):
    // the index of the nearest tree row among those examined within leaves leaves (0: every
    // leaf, the exact nearest row) and its squared Euclidean distance, as (Q,) int64 and (Q,)
    // float32 arrays. threads None means one per hardware thread.
    pybind11::tuple Query(const pybind11::handle& queries, const pybind11::handle& leaves,
                          const pybind11::handle& threads);

    int Rows() const { return rows; }
    int Columns() const { return columns; }

private:
    int rows;
    int columns;
    std::unique_ptr<CNearestNeighbor> classifier;
};
