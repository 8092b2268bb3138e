#pragma once

#include "image/PixelImage.h"

#include <cstdio>
#include <string>

// The parts of the picture library shared by its loader and its PNG and JPEG codecs, which
// are built only when their libraries are (PictureFiles::CanRead and CanWrite say which).
namespace PictureCodecs {

// True when 0 < width, height and the picture lies within PictureLimits.
bool SizeWithinBounds(long long width, long long height);

// The reason for a picture outside the bounds.
std::string TooLarge(long long width, long long height);

// Replaces image's buffer with an owned, uninitialised one for width x height pixels.
void AllocatePicture(CPixelImage* image, int width, int height, ImageType type);

// Decode the whole of the open file, from its start, into image (Gray8 or RGB24). False with
// a one-line reason; image may then still hold a buffer (the loader releases it).
bool ReadPng(std::FILE* file, CPixelImage* image, std::string* reason);
bool ReadJpeg(std::FILE* file, CPixelImage* image, std::string* reason);

// Writes image (Gray8 or RGB24) as an 8-bit gray or RGB PNG to the open file.
bool WritePng(std::FILE* file, const CPixelImage* image, std::string* reason);

}  // namespace PictureCodecs
