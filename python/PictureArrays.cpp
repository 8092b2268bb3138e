/*
 * Moves pictures and float matrices between numpy and the C++ side. ReadPicture loads a file into
 * a new array, and ToPicture turns an array or file name into a CPixelImage, calling ReadPicture
 * for a name. ToFiniteMatrix checks a float32 matrix and returns it with contiguous rows. Problems
 * are raised as Python exceptions, so callers must hold the GIL; it is given up only while a file
 * is being loaded.
 */
#include "python/PictureArrays.h"

// Every array is checked in the same order, so that the first problem is the one reported:
// its type, its dtype, its number of dimensions and channels, then its size. Pictures are then
// copied row by row into an owned CPixelImage buffer (which keeps the spare byte the image
// module's buffers carry); float matrices are made C-contiguous only when they are not yet.

#include "image/PictureLimits.h"
#include "picture/PictureFiles.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace py = pybind11;

namespace PictureArrays {
namespace {

constexpr int kColourChannels = 3;
constexpr int kAlphaChannels = 4;

std::string ShapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); i++) {
        if (i > 0) text += ", ";
        text += std::to_string(array.shape(i));
    }
    // A single dimension gets Python's trailing comma: "(5,)", against "(480, 640, 3)" for three.
    return text + (array.ndim() == 1 ? ",)" : ")");
}

std::string DtypeText(const py::array& array) { return py::str(array.dtype()).cast<std::string>(); }

bool IsFileName(const py::handle& value) {
    // Objects with __fspath__, such as pathlib.Path, count as file names, as they do for
    // os.fspath.
    return py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
           py::hasattr(value, "__fspath__");
}

// OSError with the matcher's message. (Its filename attribute stays unset: with a file name,
// OSError's text becomes "[Errno None] None: 'name'" and loses the reason.)
[[noreturn]] void RaiseOSError(const std::string& message) {
    PyErr_SetString(PyExc_OSError, message.c_str());
    // error_already_set picks up the Python error that is pending, so it has to be set on the line
    // before.
    throw py::error_already_set();
}

}  // namespace

std::string TypeName(const py::handle& value) { return Py_TYPE(value.ptr())->tp_name; }

py::array ReadPicture(const py::object& path) {
    if (!IsFileName(path)) {
        throw py::type_error("the picture file name must be a str, bytes or os.PathLike, not " +
                             TypeName(path));
    }
    // os.fspath gives a str or bytes. Bytes are used unchanged, while a str is converted to UTF-8.
    py::object name = py::module_::import("os").attr("fspath")(path);
    std::string fileName = py::isinstance<py::bytes>(name) ? name.cast<std::string>()
                                                           : py::str(name).cast<std::string>();
    // The loader takes a C string, which would end at the NUL: "a\0b.bmp" would open "a".
    if (fileName.find('\0') != std::string::npos) {
        throw py::value_error("the picture file name holds a NUL character");
    }
    CPixelImage image;
    std::string reason;
    bool loaded = false;
    {
        // The load touches C++ objects alone, so other Python threads can run meanwhile. The error
        // is raised after this block because that needs the GIL again.
        py::gil_scoped_release release;
        loaded = PictureFiles::LoadPicture(fileName.c_str(), &image, &reason);
    }
    if (!loaded) RaiseOSError("cannot read picture '" + fileName + "': " + reason);

    const size_t width = static_cast<size_t>(image.width);
    const size_t height = static_cast<size_t>(image.height);
    // numpy puts rows first, hence height before width.
    py::array result = image.type == ImageType::Gray8
                           ? py::array(py::dtype::of<uint8_t>(), {height, width})
                           : py::array(py::dtype::of<uint8_t>(), {height, width, size_t{3}});
    // The array is sized from the image type but the copy from bytesPerPixel, so the two must
    // agree: 1 for gray, 3 for colour. Rows are taken to follow each other without padding.
    std::memcpy(result.mutable_data(), image.pixels,
                width * height * static_cast<size_t>(image.bytesPerPixel));
    return result;
}

void ToPicture(const py::handle& picture, bool bgr, const char* what, CPixelImage* image) {
    if (IsFileName(picture)) {
        // ReadPicture returns colours as R, G, B, so bgr is passed as false whatever the caller
        // asked for. The second call gets an array and cannot recurse further.
        ToPicture(ReadPicture(py::reinterpret_borrow<py::object>(picture)), false, what, image);
        return;
    }
    if (!py::isinstance<py::array>(picture)) {
        throw py::type_error(std::string(what) + " must be a numpy array or a file name, not " +
                             TypeName(picture));
    }
    py::array array = py::reinterpret_borrow<py::array>(picture);
    // Tests the dtype without converting, so a float picture is refused and not silently
    // truncated.
    if (!py::isinstance<py::array_t<uint8_t>>(array)) {
        throw py::type_error(std::string(what) + " must be a uint8 array, not " + DtypeText(array));
    }
    const bool colour = array.ndim() == 3;
    if (array.ndim() != 2 && !colour) {
        throw py::value_error(std::string(what) +
                              " must be H x W (gray) or H x W x 3 (RGB), not of shape " +
                              ShapeText(array));
    }
    // Four channels would fail the next test as well; this one comes first to tell the caller how
    // to drop the alpha channel.
    if (colour && array.shape(2) == kAlphaChannels) {
        throw py::value_error(std::string(what) + " has 4 channels (shape " + ShapeText(array) +
                              "); give its colour channels alone, for example picture[..., :3]");
    }
    if (colour && array.shape(2) != kColourChannels) {
        throw py::value_error(std::string(what) + " must be H x W (gray) or H x W x 3 (RGB), not " +
                              "of shape " + ShapeText(array));
    }
    if (array.size() == 0) {
        throw py::value_error(std::string(what) + " is empty (shape " + ShapeText(array) + ")");
    }
    const long long height = array.shape(0);
    const long long width = array.shape(1);
    // Tested in long long, before the sides are narrowed to int below.
    if (!PictureLimits::IsWithin(width, height)) {
        throw py::value_error(std::string(what) + " is too large (" + std::to_string(width) +
                              " x " + std::to_string(height) + " pixels; at most " +
                              std::to_string(PictureLimits::kMaxSide) + " per side and " +
                              std::to_string(PictureLimits::kMaxPixels) + " in all)");
    }

    // Contiguous rows; a view of another layout is copied here first.
    auto rows = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>::ensure(array);
    if (!rows) throw py::error_already_set();
    // The old buffer is released only after the checks have passed, so a refused picture leaves
    // the caller's image as it was.
    image->FreePixels();
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->type = colour ? ImageType::RGB24 : ImageType::Gray8;
    image->bytesPerPixel = colour ? kColourChannels : 1;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) *
                         static_cast<size_t>(image->bytesPerPixel);
    image->pixels = PixelBuffer::Allocate(bytes);
    // Marks the buffer as the image's own, as it was allocated here and does not point into
    // numpy's memory.
    image->ownsPixels = true;
    const uint8_t* source = rows.data();
    if (colour && bgr) {
        // Swaps the outer two channels: B, G, R of 10, 20, 30 is stored as 30, 20, 10. The byte
        // count is a multiple of 3, so i + 2 stays inside the buffer.
        for (size_t i = 0; i < bytes; i += kColourChannels) {
            image->pixels[i] = source[i + 2];
            image->pixels[i + 1] = source[i + 1];
            image->pixels[i + 2] = source[i];
        }
    } else {
        std::memcpy(image->pixels, source, bytes);
    }
}

py::array_t<float> ToFiniteMatrix(const py::handle& matrix, const char* what, bool allowEmptyRows) {
    if (!py::isinstance<py::array>(matrix)) {
        throw py::type_error(std::string(what) + " must be a numpy array, not " + TypeName(matrix));
    }
    py::array array = py::reinterpret_borrow<py::array>(matrix);
    if (!py::isinstance<py::array_t<float>>(array)) {
        throw py::type_error(std::string(what) + " must be a float32 array, not " +
                             DtypeText(array) + " (convert with .astype(numpy.float32))");
    }
    if (array.ndim() != 2) {
        throw py::value_error(std::string(what) + " must be N x D, not of shape " +
                              ShapeText(array));
    }
    // allowEmptyRows permits zero rows but not zero columns, so the division by columns further
    // down is always defined.
    if (array.shape(1) == 0 || (!allowEmptyRows && array.shape(0) == 0)) {
        throw py::value_error(std::string(what) + " is empty (shape " + ShapeText(array) + ")");
    }
    // The classifier counts rows and values in int.
    if (array.shape(0) > std::numeric_limits<int>::max() ||
        array.size() > std::numeric_limits<int>::max()) {
        throw py::value_error(std::string(what) + " is too large (shape " + ShapeText(array) +
                              "; at most " + std::to_string(std::numeric_limits<int>::max()) +
                              " values)");
    }
    // An array that is already contiguous comes back as it is, without a copy. The result may then
    // share memory with the caller's array, so code that keeps the values must copy them.
    auto contiguous = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array);
    if (!contiguous) throw py::error_already_set();
    const float* values = contiguous.data();
    const py::ssize_t columns = array.shape(1);
    for (py::ssize_t i = 0; i < contiguous.size(); i++) {
        if (!std::isfinite(values[i])) {
            // The flat index is turned back into a position: with 128 columns, value 300 is at row
            // 2, column 44.
            throw py::value_error(std::string(what) + " holds " +
                                  (std::isnan(values[i]) ? "NaN" : "an infinity") + " at row " +
                                  std::to_string(i / columns) + ", column " +
                                  std::to_string(i % columns));
        }
    }
    return contiguous;
}

}  // namespace PictureArrays
