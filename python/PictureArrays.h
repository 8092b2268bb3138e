#pragma once

#include "image/PixelImage.h"

#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

// Pictures between numpy arrays and CPixelImage, and the checks of every array the module
// takes. An array that is refused raises the Python exception its problem calls for (TypeError
// for a wrong type or dtype, ValueError for a wrong shape, size or value); nothing is changed
// then. Arrays are always copied into the module's own buffers, so any strides are taken
// (views such as picture[::2, ::2] or picture[..., ::-1] included) and the caller's array is
// never written.
namespace PictureArrays {

// Reads the picture file at path (str, bytes or os.PathLike) into a new uint8 array: H x W x 3
// (R, G, B) for colour files, H x W for gray ones. Raises OSError("cannot read picture
// 'name': reason"), with the reader's reason, when the file cannot be read. The GIL is
// released while the file is read.
pybind11::array ReadPicture(const pybind11::object& path);

// A picture argument: a uint8 array of H x W (gray) or H x W x 3 (RGB; B, G, R with bgr), at
// least 1 x 1 and within the programs' picture limits, or a file name, which is read as
// ReadPicture reads it (bgr does not apply to files). *image is replaced. what names the
// argument in the messages ("scene", "training picture").
void ToPicture(const pybind11::handle& picture, bool bgr, const char* what, CPixelImage* image);

// A float32 matrix argument of rows x columns (rows may be 0 when allowEmptyRows), every value
// finite, as a C-contiguous array (the same array when it is one already, otherwise a copy).
pybind11::array_t<float> ToFiniteMatrix(const pybind11::handle& matrix, const char* what,
                                        bool allowEmptyRows);

// The Python type name of value's type, for messages.
std::string TypeName(const pybind11::handle& value);

}  // namespace PictureArrays
