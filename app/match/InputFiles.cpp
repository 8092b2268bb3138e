/*
 * Reads scene names and pictures from disk or standard input, reporting failure as false plus a
 * one-line reason. Both kinds of picture source end in PictureFiles::LoadPicture; bytes from
 * standard input first pass through a temporary file, because the readers open by name. Standard
 * input is used up by reading it, so the caller must allow it one use, as a list or as one
 * picture.
 */
#include "app/match/InputFiles.h"

#include "image/ImageFileReaders.h"
#include "picture/PictureFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <istream>

#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <filesystem>

#include <fcntl.h>
#include <io.h>
#endif

namespace InputFiles {
namespace {

constexpr size_t kCopyBlockBytes = 1 << 16;

std::string ErrnoText() { return std::strerror(errno); }

// A last line without a line feed counts too: "a.png\r\n\r\nb.png" gives a.png and b.png. Names
// read before an error stay in *scenes.
bool ReadLines(std::istream& in, std::vector<std::string>* scenes) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) scenes->push_back(line);
    }
    // Reaching the end also sets the stream's fail bit, so the bad bit alone tells a read error
    // from a normal end.
    return !in.bad();
}

}  // namespace

bool ReadSceneList(const std::string& listFile, std::vector<std::string>* scenes,
                   std::string* reason) {
    if (listFile == kStandardInput) {
        if (!ReadLines(std::cin, scenes)) {
            *reason = "cannot read standard input";
            return false;
        }
        return true;
    }
    std::ifstream in(listFile);
    if (!in) {
        *reason = ErrnoText();
        return false;
    }
    if (!ReadLines(in, scenes)) {
        *reason = "read error";
        return false;
    }
    return true;
}

bool CanOpen(const std::string& file, std::string* reason) {
    if (file == kStandardInput) return true;
    bool notRegular = false;
    const ImageFileReaders::FileHandle opened =
        ImageFileReaders::OpenRegularFile(file.c_str(), &notRegular);
    if (!opened) {
        // Copied at once, since the stat below may overwrite errno.
        const std::string openError = ErrnoText();
        // As the picture loader says it: whatever stands at the name but cannot be opened may
        // still be known not to be a file (a folder without read permission).
        struct stat info;
        if (!notRegular && stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            notRegular = true;
        }
        *reason = notRegular ? "not a regular file" : openError;
        return false;
    }
    return true;
}

bool LoadPicture(const std::string& file, CPixelImage* image, std::string* reason) {
    if (file != kStandardInput) return PictureFiles::LoadPicture(file.c_str(), image, reason);
#ifdef _WIN32
    // The system's temporary folder (TMP, TEMP or the user's), and binary streams: in text mode
    // the C runtime would end the picture at its first byte 26 and drop a byte 13 before a 10.
    std::error_code noFolder;
    std::filesystem::path folder = std::filesystem::temp_directory_path(noFolder);
    if (noFolder) folder = ".";
    std::string name = (folder / "harrissift-stdin-XXXXXX").string();
    _setmode(STDIN_FILENO, _O_BINARY);
#else
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                       "/harrissift-stdin-XXXXXX";
#endif
    // mkstemp creates the file and writes the final name over the X characters, hence the writable
    // name.data().
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        *reason = "cannot keep standard input: " + ErrnoText();
        return false;
    }
#ifdef _WIN32
    _setmode(descriptor, _O_BINARY);
#endif
    // The copy: standard input to the temporary file, bounded.
    std::vector<char> block(kCopyBlockBytes);
    long long copied = 0;
    bool good = true;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, block.data(), block.size());
        if (got == 0) break;
        if (got < 0) {
            // A signal that arrives before any byte was read is no error; the read is repeated.
            if (errno == EINTR) continue;
            *reason = "cannot read standard input: " + ErrnoText();
            good = false;
            break;
        }
        copied += got;
        // Tested before the write, so the temporary file never grows past the limit of 268,500,992
        // bytes; a picture of just that size still passes.
        if (copied > kMaxStandardInputBytes) {
            *reason = "standard input holds more than a picture file of the largest size";
            good = false;
            break;
        }
        if (write(descriptor, block.data(), static_cast<size_t>(got)) != got) {
            *reason = "cannot keep standard input: " + ErrnoText();
            good = false;
            break;
        }
    }
    // Closed before the readers open the file by name. From here both outcomes reach unlink, so a
    // failed copy leaves no file behind either.
    close(descriptor);
    if (good) good = PictureFiles::LoadPicture(name.c_str(), image, reason);
    unlink(name.c_str());
    return good;
}

}  // namespace InputFiles
