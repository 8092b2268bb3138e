#pragma once

#include <string>

// File names of the side-by-side pictures, one per scene, made from a pattern such as
// "out-%03d.png". The pattern is read by this code, never handed to printf: "%%" stands for
// one "%", and at most one conversion "%d", "%Nd" or "%0Nd" (N of one or two digits) stands
// for the scene's number, counted from 1 in the order of the command line. Any other "%" is
// an error.
namespace OutputPattern {

// Checks pattern; true when it is well formed. *hasNumber tells whether it holds the scene
// number conversion. On failure *reason holds a one-line explanation and *hasNumber is
// unchanged.
bool Validate(const std::string& pattern, bool* hasNumber, std::string* reason);

// The file name for scene number sceneNumber (>= 0) from a pattern that Validate accepted.
std::string Expand(const std::string& pattern, int sceneNumber);

// True when some number from 1 up expands the validated pattern to exactly name.
bool CanExpandTo(const std::string& pattern, const std::string& name);

}  // namespace OutputPattern
