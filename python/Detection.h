#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

// The features of one picture as numpy arrays; the attributes of harrissift.Features.
struct FeatureArrays {
    pybind11::array points;       // N x 2 float32: x, y in pixels (x to the right, y downward)
    pybind11::array scales;       // N float32: size of the level it was found on, 1 = full size
    pybind11::array angles;       // N float32: orientation in degrees
    pybind11::array descriptors;  // N x 128 float32
};

namespace Detection {

// The HarrisSIFT features of picture (an array or a file name) at the Harris quality
// threshold quality (0 to 1), as the recognition pass computes them for a scene: the picture's
// gray image by the pass's rule, 3 levels, at most 500 points per level. threads None means
// one per hardware thread. Raises TypeError or ValueError for a bad picture or setting.
FeatureArrays Detect(const pybind11::object& picture, const pybind11::handle& quality, bool bgr,
                     const pybind11::handle& threads);

}  // namespace Detection
