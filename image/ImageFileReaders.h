#pragma once

#include <cstdio>
#include <memory>

class CPixelImage;

// The file side of CPixelImage's BMP and PGM/PPM readers, for a caller that opens the file
// itself and reads it once: CPixelImage::LoadBMP and LoadPNM are OpenRegularFile followed by
// ReadBMP or ReadPNM, and the picture library's loader opens each file once, looks at its
// first bytes and hands the open file on.
namespace ImageFileReaders {

// Closes the file when the handle goes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// fileName opened for binary reading when it names a regular file (after following links);
// null for anything else. On POSIX systems the file is opened without blocking and its type
// taken from the open descriptor, so a FIFO without a writer is refused at once and nothing
// can swap the file between the check and the read; blocking reads are restored for a
// regular file. *notRegular (when given) tells a file that exists but is not a regular one
// from a failure to open, which leaves errno set.
FileHandle OpenRegularFile(const char* fileName, bool* notRegular = nullptr);

// CPixelImage::LoadBMP on an open file, read from its start (see there for the rules).
bool ReadBMP(std::FILE* file, CPixelImage* image);

// CPixelImage::LoadPNM on an open file, read from its start (see there for the rules).
bool ReadPNM(std::FILE* file, CPixelImage* image);

// The width and height of a PGM/PPM header, read from the file's start by ReadPNM's token
// rules but kept at any size (as 64-bit values), so that a caller can say that a picture is
// too large rather than unreadable. False when the header does not give both.
bool ReadPnmSize(std::FILE* file, long long* width, long long* height);

}  // namespace ImageFileReaders
