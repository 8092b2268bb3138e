/*
 * Turns loosely typed Python arguments into C++ scalars, with error messages that name the
 * argument. WholeNumber does the type check and conversion for Integer and IntegerParameter, and
 * Real does so for FloatParameter. The range is tested afterwards, either against plain bounds or
 * by RecognitionChecks::Problem, and RaiseRule words a refusal. FloatValue goes the other way,
 * from a C++ float to a Python float.
 */
#include "python/Arguments.h"

#include "python/PictureArrays.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

namespace py = pybind11;

namespace Arguments {
namespace {

std::string ValueText(const py::handle& value) { return py::repr(value).cast<std::string>(); }

// The integer value of an int-like argument; an integer beyond long long is reported as the
// largest one of its sign, which every range check refuses.
long long WholeNumber(const py::handle& value, const char* name) {
    // Python's bool is a subclass of int, so without this test True would pass as 1.
    if (PyBool_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be an integer, not bool");
    }
    // PyNumber_Index accepts what offers __index__, which includes numpy integers, and refuses
    // floats, so 3.0 is an error and not 3. Its own error is cleared below in favour of one that
    // names the argument.
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        PyErr_Clear();
        throw py::type_error(std::string(name) + " must be an integer, not " +
                             PictureArrays::TypeName(value));
    }
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0) {
        return overflow > 0 ? std::numeric_limits<long long>::max()
                            : std::numeric_limits<long long>::min();
    }
    return number;
}

[[noreturn]] void RaiseRule(const char* name, const char* rule, const py::handle& value) {
    throw py::value_error(std::string(name) + " " + rule + ", not " + ValueText(value));
}

}  // namespace

double Real(const py::handle& value, const char* name) {
    if (PyBool_Check(value.ptr()) || !PyNumber_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be a number, not " +
                             PictureArrays::TypeName(value));
    }
    const double number = PyFloat_AsDouble(value.ptr());
    // -1.0 is both a valid value and the error return of PyFloat_AsDouble; the pending Python
    // error tells them apart.
    if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return number;
}

int Integer(const py::handle& value, const char* name, int least) {
    const long long number = WholeNumber(value, name);
    if (number < least || number > std::numeric_limits<int>::max()) {
        RaiseRule(name, ("must be at least " + std::to_string(least)).c_str(), value);
    }
    return static_cast<int>(number);
}

bool Flag(const py::handle& value, const char* name) {
    // numpy's bool is not a subclass of Python's and needs its own test.
    if (PyBool_Check(value.ptr()) ||
        py::isinstance(value, py::module_::import("numpy").attr("bool_"))) {
        return PyObject_IsTrue(value.ptr()) == 1;
    }
    throw py::type_error(std::string(name) + " must be True or False, not " +
                         PictureArrays::TypeName(value));
}

float FloatParameter(const py::handle& value, const char* name, RecognitionParameter parameter) {
    const double number = Real(value, name);
    // Problem returns null for an accepted value, else the text of the broken rule. It sees the
    // double, before narrowing to float can round it.
    if (const char* rule = RecognitionChecks::Problem(parameter, number)) {
        RaiseRule(name, rule, value);
    }
    return static_cast<float>(number);
}

int IntegerParameter(const py::handle& value, const char* name, RecognitionParameter parameter) {
    const long long number = WholeNumber(value, name);
    if (const char* rule = RecognitionChecks::Problem(parameter, static_cast<double>(number))) {
        RaiseRule(name, rule, value);
    }
    return static_cast<int>(number);
}

// A 0 passed by the caller is refused, so 0 stands for None alone.
int Threads(const py::handle& value) { return value.is_none() ? 0 : Integer(value, "threads", 1); }

py::object FloatValue(float value) {
    char text[32];
    // to_chars writes no terminator, so one byte is held back for the NUL strtod needs. Widening
    // 0.01f directly would show as 0.009999999776482582.
    std::to_chars_result end = std::to_chars(text, text + sizeof(text) - 1, value);
    *end.ptr = '\0';
    return py::float_(std::strtod(text, nullptr));
}

}  // namespace Arguments
