#pragma once

// Harris corner detection on 8-bit gray images, in integer arithmetic. The operations belong
// to the ImageProcessor namespace with the image operations.

#include <cstddef>

class CFloatMatrix;
class CPixelImage;
struct Vec2f;

namespace ImageProcessor {

// Fills harrisMap (width columns, height rows) with one signed 32-bit integer Harris response
// per pixel, stored in the bit pattern of the cell (read it with ReadHarrisResponse). The
// two-pixel border is 0. A non-Gray8 image or a map of another size prints "error: input image
// and output matrix do not match for ImageProcessor::CalculateHarrisMap\n" and leaves the map
// unchanged.
void CalculateHarrisMap(const CPixelImage* image, CFloatMatrix* harrisMap);

// The integer response stored in a cell of a Harris map.
int ReadHarrisResponse(const float* cell);

// Finds up to maxPoints corners of a Gray8 image: the pixels whose response reaches
// quality x the strongest response, strongest first, each one skipped when an already picked
// point lies in the square of half-width (int)(minDistance + 0.5) pixels around it. Writes the
// points as integer pixel coordinates (x, y) to points[0 .. result - 1]; points must have room
// for maxPoints. A bound Accelerator::CalculateHarrisInterestPoints entry is asked first and
// its count returned when it succeeds. A non-Gray8 image prints "error: input image should be
// grayscale ImageProcessor::CalculateHarrisInterestPoints\n" and returns -1.
int CalculateHarrisInterestPoints(const CPixelImage* image, Vec2f* points, int maxPoints,
                                  float quality, float minDistance);

// The fast path of CalculateHarrisInterestPoints keeps the responses of a picture between its
// passes when they take at most this many bytes (default 16 MiB), and computes them again
// otherwise; either way the result is the same. For tests and benchmarks of both forms.
void SetHarrisResponseCacheLimit(size_t bytes);

// The fast path sorts the whole list of candidates (8 bytes each) when it takes at most this
// many bytes (default 16 MiB); a picture with more first has its strongest candidates alone
// sorted and picked from, and only when their responses repeat where the pick reads them, or
// they run out, the whole list. Either way the result is the same. For tests and benchmarks.
void SetHarrisCandidateListLimit(size_t bytes);
// The bytes of one candidate in that list.
constexpr size_t kHarrisCandidateBytes = 8;

}  // namespace ImageProcessor
