// Copies a picture into another format, or compares the pixels of two pictures, both read
// through the picture library: the tests of the Windows build compare what its readers and
// writers give with what the Linux build's give.
//
// Usage:
//   harrissift-picturecompare copy IN OUT
//       reads IN (any format the library reads) and writes it to OUT (.png, .bmp or .ppm)
//   harrissift-picturecompare compare A B
//       reads A and B and prints one line "W x H TYPE: N of M values differ, largest
//       difference D"; exit 0 when both have the same size and type, 1 otherwise
// Exit 2 on a wrong command line, 1 when a picture cannot be read or written.

#include "picture/PictureFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Load(const char* name, CPixelImage* image) {
    std::string reason;
    if (PictureFiles::LoadPicture(name, image, &reason)) return true;
    std::fprintf(stderr, "harrissift-picturecompare: cannot read '%s': %s\n", name, reason.c_str());
    return false;
}

int Copy(const char* input, const char* output) {
    CPixelImage image;
    if (!Load(input, &image)) return 1;
    std::string reason;
    if (!PictureFiles::SavePicture(output, &image, &reason)) {
        std::fprintf(stderr, "harrissift-picturecompare: cannot write '%s': %s\n", output,
                     reason.c_str());
        return 1;
    }
    return 0;
}

int Compare(const char* first, const char* second) {
    CPixelImage a;
    CPixelImage b;
    if (!Load(first, &a) || !Load(second, &b)) return 1;
    if (a.width != b.width || a.height != b.height || a.type != b.type) {
        std::printf("different pictures: %d x %d %s and %d x %d %s\n", a.width, a.height,
                    a.type == ImageType::Gray8 ? "gray" : "colour", b.width, b.height,
                    b.type == ImageType::Gray8 ? "gray" : "colour");
        return 1;
    }
    const size_t values = static_cast<size_t>(a.width) * a.height * a.bytesPerPixel;
    size_t differing = 0;
    int largest = 0;
    for (size_t i = 0; i < values; i++) {
        const int difference = std::abs(static_cast<int>(a.pixels[i]) - b.pixels[i]);
        if (difference != 0) differing++;
        if (difference > largest) largest = difference;
    }
    std::printf("%d x %d %s: %zu of %zu values differ, largest difference %d\n", a.width, a.height,
                a.type == ImageType::Gray8 ? "gray" : "colour", differing, values, largest);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "copy") == 0) return Copy(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return Compare(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: harrissift-picturecompare copy IN OUT\n"
                 "       harrissift-picturecompare compare A B\n");
    return 2;
}
