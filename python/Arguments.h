#pragma once

#include "app/RecognitionParameters.h"

#include <pybind11/pybind11.h>

// Checks of the module's scalar arguments. Each takes the Python value and the argument's name
// for the message, and raises TypeError (wrong type) or ValueError (out of range). The ranges
// of the recognition parameters are RecognitionChecks' rules, the matcher's.
namespace Arguments {

// A real number: int or float, numpy's included, but no bool.
double Real(const pybind11::handle& value, const char* name);
// An integer (Python's or numpy's, no bool, no float) from least to the largest int.
int Integer(const pybind11::handle& value, const char* name, int least);
// True or False (numpy's bool too).
bool Flag(const pybind11::handle& value, const char* name);
// A value of a float parameter, within its rule.
float FloatParameter(const pybind11::handle& value, const char* name,
                     RecognitionParameter parameter);
// A value of an integer parameter (an integer, as for Integer), within its rule.
int IntegerParameter(const pybind11::handle& value, const char* name,
                     RecognitionParameter parameter);
// A thread count: None for one per hardware thread (0), else an integer of at least 1.
int Threads(const pybind11::handle& value);

// The double whose shortest decimal form is the float's shortest round-trip form, so that
// 0.01f shows as 0.01 and converts back to the same float.
pybind11::object FloatValue(float value);

}  // namespace Arguments
