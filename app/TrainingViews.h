#pragma once

class CPixelImage;

// Extra views of a training picture, so that features of a blurred or a smaller view of the
// object (a scene out of focus, or far from the camera) find training descriptors made from
// the same kind of picture. Both work on Gray8 images and allocate nothing: the caller sizes
// the output. Integer arithmetic throughout, so the views are the same on every platform.
namespace TrainingViews {

// *blurred (same size as gray) = gray smoothed four times by the binomial kernel 1 4 6 4 1 / 16 in
// each direction (a Gaussian of sigma 2), edges repeated, rounded to nearest. False,
// output untouched, when the types or sizes do not fit.
bool Blur(const CPixelImage& gray, CPixelImage* blurred);

// *half ((width / 2) x (height / 2)) = the mean of each 2 x 2 block of gray, rounded to
// nearest; a last odd column or row is dropped. Pixel (i, j) of half covers pixels 2i, 2i + 1
// and 2j, 2j + 1 of gray, so its centre sits at (2i + 0.5, 2j + 0.5) there
// (kHalfSizeScale, kHalfSizeOffset). False, output untouched, when the types or sizes do not fit.
bool HalfSize(const CPixelImage& gray, CPixelImage* half);

// A position (x, y) in the half-size view is (kHalfSizeScale x + kHalfSizeOffset, ...) in the
// training picture.
constexpr float kHalfSizeScale = 2.0f;
constexpr float kHalfSizeOffset = 0.5f;

}  // namespace TrainingViews
