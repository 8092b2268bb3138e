#pragma once

#include "numerics/Vector.h"

// The outline of a found object: the border of the training picture mapped into the scene,
// and the test that tells a pose a flat object can have in front of a camera from one that
// only chance matches give.

namespace Geometry {

// The corners (0, 0), (width, 0), (width, height), (0, height) of a training picture mapped
// through sceneFromTraining (an affine map, or a homography with h33 = 1) into corners, in
// that order. False, corners untouched, when a corner maps to or beyond the horizon.
bool MapOutline(const Mat3f& sceneFromTraining, float width, float height, Vec2f corners[4]);

// Bounds of a plausible pose. The square root of the outline's area over the training
// picture's (the mean scale) must lie within [kLeastPoseScale, kLargestPoseScale]: outside it
// the object would be smaller than a few pixels or larger than any scene we accept. Each corner
// angle must be at least kLeastCornerDegrees: a view tilted by 80 degrees still keeps 10
// degrees at every corner of a rectangle, while a collapsed fit does not.
constexpr float kLeastPoseScale = 0.05f;
constexpr float kLargestPoseScale = 20.0f;
constexpr float kLeastCornerDegrees = 10.0f;

// True when the outline of a width x height training picture under sceneFromTraining is one a
// flat object in front of a camera can show: every corner maps in front of the camera, the
// outline is a convex quadrilateral that keeps the picture's orientation (a mirror image, which
// no rotation or tilt of a flat object gives, has the opposite orientation; an outline that
// crosses itself has corners of both orientations), its mean scale and its corner angles lie
// within the bounds above.
bool IsPlausiblePose(const Mat3f& sceneFromTraining, float width, float height);

}  // namespace Geometry
