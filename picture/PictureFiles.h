#pragma once

#include "image/PictureLimits.h"
#include "image/PixelImage.h"

#include <string>

// Picture files of the programs: BMP, PGM and PPM mostly through the image module's own
// readers (8-bit palettes and 32-bit bit-field masks applied here), PNG through libpng and
// JPEG through libjpeg, on Windows both through the Windows Imaging Component (each only when
// the build has it, see HasPng and HasJpeg), all
// delivered as a CPixelImage in Gray8 (gray files) or RGB24 (everything else). Pictures are
// written as PNG, BMP or PPM. Nothing here prints; failures come back as a short reason for
// the caller's message.
namespace PictureFiles {

// Largest accepted width or height, and largest accepted pixel count, of any picture read or
// written (the limits of both programs): bounds the memory a hostile header can make us
// allocate (8192 x 8192 pixels, 192 MiB for a colour picture).
constexpr int kMaxPictureSide = PictureLimits::kMaxSide;
constexpr long long kMaxPicturePixels = PictureLimits::kMaxPixels;

enum class OutputFormat { Unknown, PNG, BMP, PPM };

// Whether this build reads and writes PNG files, and reads JPEG files (the build options
// HARRISSIFT_WITH_PNG and HARRISSIFT_WITH_JPEG). Without, such a file is refused with a
// reason that says so.
bool HasPng();
bool HasJpeg();

// Output format chosen by the file name's extension, in any letter case: ".png", ".bmp",
// ".ppm". Unknown for anything else.
OutputFormat OutputFormatFromName(const std::string& fileName);

// Reads the picture in fileName into image, which is replaced (old buffer released). The file
// is opened once, and only when it is a regular file. The format is recognised from the
// file's first bytes, not from its name, and the size is
// checked against the bounds above from the header, before any pixel is read. Colour pictures
// become RGB24, gray ones Gray8 (an 8-bit BMP whose palette is all gray, too); PNG alpha is
// composited onto black, a BMP's alpha is not used, 16-bit samples are reduced to 8 bits. On
// failure returns false with a one-line reason in *reason (no line feed); image is then left
// without a buffer.
bool LoadPicture(const char* fileName, CPixelImage* image, std::string* reason);

// Writes image (Gray8 or RGB24) to fileName in the format given by its extension (see
// OutputFormatFromName). BMP is written as 24-bit bottom-up, PPM as binary P6, PNG as 8-bit
// gray or RGB. The picture is written under a temporary name in fileName's folder and renamed
// over fileName when complete (a link is replaced at the file it names; a device such as
// /dev/null is written in place). On failure returns false with a one-line reason; the
// temporary file is removed and whatever stood at fileName before (a file, a folder, a link)
// stays as it was.
bool SavePicture(const char* fileName, const CPixelImage* image, std::string* reason);

}  // namespace PictureFiles
