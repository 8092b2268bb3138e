#pragma once

#include <string>
#include <vector>

class CPixelImage;

// The matcher's inputs beside plain picture files: "-" names standard input, as a picture
// (read once, whole) or as a list of scene files.
namespace InputFiles {

// The name that stands for standard input.
constexpr const char* kStandardInput = "-";

// Reads the scene list in listFile ("-": standard input): one file name per line, taken as it
// is (a final carriage return is dropped, empty lines are skipped). Appends the names to
// *scenes; false with a one-line reason when the list cannot be read.
bool ReadSceneList(const std::string& listFile, std::vector<std::string>* scenes,
                   std::string* reason);

// PictureFiles::LoadPicture, where "-" reads the picture from standard input: its bytes go
// into a temporary file (removed again) that the readers open like any other, so every
// format and check applies. At most kMaxStandardInputBytes are taken.
bool LoadPicture(const std::string& file, CPixelImage* image, std::string* reason);

// Whether file can be opened as a picture: it is a regular file this process may read ("-"
// always can). The file is opened and closed again; nothing of it is read. False with the
// reason LoadPicture gives for such a file ("No such file or directory", "not a regular
// file"); a file that opens may still fail LoadPicture (an empty file, an unknown format).
bool CanOpen(const std::string& file, std::string* reason);

// The largest picture file read from standard input: above any BMP of the largest accepted
// size (8192 x 8192 pixels of 4 bytes and the headers).
constexpr long long kMaxStandardInputBytes = 8192LL * 8192LL * 4LL + 65536LL;

}  // namespace InputFiles
