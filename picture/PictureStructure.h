#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Checks of a PNG or JPEG file's structure made before a decoder of the platform sees it, for
// the builds whose codecs cannot be told our limits (Windows Imaging Component): the picture's
// size is read from the header and checked against PictureLimits, the file is walked to its
// end marker, and what the Linux readers refuse while decoding (a file cut short, a corrupt
// critical PNG chunk, too many JPEG scans) is refused here with the same reason. Nothing is
// allocated by these checks beyond a fixed buffer. (Built on every platform, so that the
// tests run it under the sanitizers as well.)
namespace PictureStructure {

// What the PNG header says.
struct PngLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;         // 0 gray, 2 RGB, 3 palette, 4 gray and alpha, 6 RGB and alpha
    bool transparency = false;  // a tRNS chunk (transparent colour or palette alpha)
};

// What the JPEG frame header says.
struct JpegLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
};

// Scans a JPEG file may have (progressive files have many; crafted files with thousands of
// tiny scans would take minutes to decode).
constexpr int kMaxJpegScans = 500;

// Walks the open PNG file from its start: the signature, the header chunk first (its size
// within PictureLimits), every chunk whole within the file, the CRC of every critical chunk,
// and the end chunk. False with a one-line reason ("invalid PNG file: ...", or the
// PictureCodecs size reason); the file position is left anywhere.
bool CheckPng(std::FILE* file, PngLayout* layout, std::string* reason);

// Walks the open JPEG file from its start: the start of image, every marker segment whole
// within the file, the frame header (its size within PictureLimits), at most kMaxJpegScans
// scans, and the end of image. False with a one-line reason ("invalid JPEG file: ...", or the
// PictureCodecs size reason); the file position is left anywhere.
bool CheckJpeg(std::FILE* file, JpegLayout* layout, std::string* reason);

}  // namespace PictureStructure
