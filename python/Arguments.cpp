#include "python/Arguments.h"

#include "python/PictureArrays.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace py = pybind11;

namespace Arguments {
namespace {

std::string ValueText(const py::handle& value) { return py::repr(value).cast<std::string>(); }

}  // namespace

// A real number (int or float, numpy's included, but no bool).
double Real(const py::handle& value, const char* name) {
    if (PyBool_Check(value.ptr()) || !PyNumber_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be a number, not " +
                             PictureArrays::TypeName(value));
    }
    double number = PyFloat_AsDouble(value.ptr());
    if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return number;
}

// An integer (Python's or numpy's, but no bool and no float) of at least least.
int Integer(const py::handle& value, const char* name, int least) {
    if (PyBool_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be an integer, not bool");
    }
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        PyErr_Clear();
        throw py::type_error(std::string(name) + " must be an integer, not " +
                             PictureArrays::TypeName(value));
    }
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || number < least || number > std::numeric_limits<int>::max()) {
        throw py::value_error(std::string(name) + " must be an integer of at least " +
                              std::to_string(least) + ", not " + ValueText(value));
    }
    return static_cast<int>(number);
}

bool Flag(const py::handle& value, const char* name) {
    if (PyBool_Check(value.ptr()) ||
        py::isinstance(value, py::module_::import("numpy").attr("bool_"))) {
        return PyObject_IsTrue(value.ptr()) == 1;
    }
    throw py::type_error(std::string(name) + " must be True or False, not " +
                         PictureArrays::TypeName(value));
}

float Fraction(const py::handle& value, const char* name) {
    const double number = Real(value, name);
    if (!std::isfinite(number) || number < 0.0 || number > 1.0) {
        throw py::value_error(std::string(name) + " must lie between 0 and 1, not " +
                              ValueText(value));
    }
    return static_cast<float>(number);
}

// A finite float that is at least 0 (or above 0 without zeroAllowed).
float Bound(const py::handle& value, const char* name, bool zeroAllowed) {
    const double number = Real(value, name);
    if (!std::isfinite(number) || number < 0.0 || (!zeroAllowed && number == 0.0) ||
        number > std::numeric_limits<float>::max()) {
        throw py::value_error(std::string(name) +
                              (zeroAllowed ? " must be a finite number of at least 0, not "
                                           : " must be a finite number above 0, not ") +
                              ValueText(value));
    }
    return static_cast<float>(number);
}

// The double whose shortest decimal form is the float's shortest round-trip form, so that
// 0.01f shows as 0.01 and converts back to the same float.
py::object FloatValue(float value) {
    char text[32];
    std::to_chars_result end = std::to_chars(text, text + sizeof(text) - 1, value);
    *end.ptr = '\0';
    return py::float_(std::strtod(text, nullptr));
}

int Threads(const py::handle& value) { return value.is_none() ? 0 : Integer(value, "threads", 1); }

}  // namespace Arguments
