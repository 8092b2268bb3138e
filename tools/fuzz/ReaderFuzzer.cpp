// libFuzzer driver for the image file readers behind CPixelImage::LoadFromFile.
//
// The readers take a file name, so each input is written to a temporary file and loaded from
// there. The first input byte chooses the file name's extension (and with it the reader):
// .bmp, .BMP, .pgm, .PGM, .ppm, .PPM, or the mixed-case .Bmp that no reader accepts; the rest
// of the input is the file's content. A successful load is checked for a consistent image
// whose whole pixel buffer can be read, and a second load of the same file into the same
// image must give the same picture. Anything else a reader does with a file is allowed, so
// only memory faults, leaks, excessive allocations and those two checks stop the fuzzer.
//
// Run with "--make-seeds FOLDER" it writes a small seed corpus instead (tools/fuzz/corpus/readers
// holds that output): valid 8-, 24- and 32-bit BMPs (bottom-up and top-down), PGM and PPM
// files, and a few broken ones.

#include "image/BmpWriter.h"
#include "image/PixelImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const char* const kExtensions[] = {".bmp", ".BMP", ".pgm", ".PGM", ".ppm", ".PPM", ".Bmp"};
constexpr size_t kExtensionCount = sizeof(kExtensions) / sizeof(kExtensions[0]);

std::string& TempFolder() {
    static std::string folder;
    return folder;
}

void RemoveTempFolder() {
    for (const char* extension : kExtensions) {
        std::remove((TempFolder() + "/input" + extension).c_str());
    }
    rmdir(TempFolder().c_str());
}

// Creates the private temporary folder once per process.
void MakeTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/harrissift-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    TempFolder() = buffer.data();
    std::atexit(RemoveTempFolder);
}

bool WriteFile(const std::string& name, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// A reader that reports success must leave a consistent image that owns its buffer.
void CheckLoadedImage(const CPixelImage& image) {
    const bool typeKnown = image.type == ImageType::Gray8 || image.type == ImageType::RGB24 ||
                           image.type == ImageType::RGB24Planar;
    const int expectedBytesPerPixel = image.type == ImageType::Gray8 ? 1 : 3;
    if (!typeKnown || image.bytesPerPixel != expectedBytesPerPixel || image.width < 0 ||
        image.height < 0 || image.pixels == nullptr || !image.ownsPixels) {
        std::fprintf(stderr, "loaded image is inconsistent: %d x %d, %d bytes per pixel\n",
                     image.width, image.height, image.bytesPerPixel);
        std::abort();
    }
}

size_t PixelBytes(const CPixelImage& image) {
    return static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
           static_cast<size_t>(image.bytesPerPixel);
}

// ---- seed corpus ----

// Offsets of the bit count and the compression in a BMP information header, for broken seeds.
constexpr size_t kBmpBitCountOffset = 28;
constexpr size_t kBmpCompressionOffset = 30;

// An uncompressed BMP of the given bit count with a simple pattern, written by the image
// library's writer; topDown stores a negative height. The bit count field, the compression
// and the pixel-data length can then be forged for broken seeds (0 keeps them).
std::vector<uint8_t> Bmp(int width, int height, int bits, bool topDown, uint32_t compression = 0,
                         size_t cutPixelBytes = 0, uint16_t forgedBits = 0) {
    CPixelImage picture(width, height, bits == 8 ? ImageType::Gray8 : ImageType::RGB24);
    for (size_t i = 0; i < PixelBytes(picture); ++i) {
        picture.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    BmpWriter::Format format;
    format.bitsPerPixel = bits;
    format.topDown = topDown;
    std::vector<uint8_t> out;
    if (!BmpWriter::Encode(&picture, format, &out)) std::abort();
    for (int i = 0; i < 4; ++i) {
        out[kBmpCompressionOffset + i] = static_cast<uint8_t>(compression >> (8 * i));
    }
    if (forgedBits != 0) {
        out[kBmpBitCountOffset] = static_cast<uint8_t>(forgedBits);
        out[kBmpBitCountOffset + 1] = static_cast<uint8_t>(forgedBits >> 8);
    }
    out.resize(out.size() - cutPixelBytes);
    return out;
}

std::vector<uint8_t> Pnm(const std::string& header, size_t pixelBytes) {
    std::vector<uint8_t> out(header.begin(), header.end());
    for (size_t i = 0; i < pixelBytes; ++i) out.push_back(static_cast<uint8_t>(i * 53 + 7));
    return out;
}

// Selector bytes of the extensions in kExtensions.
constexpr uint8_t kBmp = 0;
constexpr uint8_t kUpperBmp = 1;
constexpr uint8_t kPgm = 2;
constexpr uint8_t kPpm = 4;
constexpr uint8_t kUpperPpm = 5;
constexpr uint8_t kMixedBmp = 6;

int MakeSeeds(const char* folder) {
    struct Seed {
        const char* name;
        uint8_t extension;
        std::vector<uint8_t> content;
    };
    const Seed seeds[] = {
        {"bmp24_bottom_up_padded", kBmp, Bmp(3, 2, 24, false)},
        {"bmp24_top_down", kUpperBmp, Bmp(5, 3, 24, true)},
        {"bmp8_palette_indices", kBmp, Bmp(4, 3, 8, false)},
        {"bmp32_fourth_byte_dropped", kBmp, Bmp(2, 2, 32, true)},
        {"bmp_mixed_case_extension", kMixedBmp, Bmp(2, 2, 24, false)},
        {"pgm_with_comment", kPgm, Pnm("P5\n# comment\n4 2\n255\n", 8)},
        {"ppm", kPpm, Pnm("P6\n2 2\n255\n", 12)},
        {"ppm_crlf_header", kUpperPpm, Pnm("P6\r\n2 1\r\n255\r\n", 6)},
        {"broken_bmp_short_header", kBmp, std::vector<uint8_t>{'B', 'M', 0, 0, 0}},
        {"broken_bmp_rle", kBmp, Bmp(4, 2, 8, false, 1)},
        {"broken_bmp16", kBmp, Bmp(2, 2, 24, false, 0, 0, 16)},
        {"broken_bmp_short_pixels", kBmp, Bmp(6, 4, 24, false, 0, 5)},
        {"broken_pgm_maxval_65535", kPgm, Pnm("P5\n2 2\n65535\n", 8)},
        {"broken_pgm_long_token", kPgm, Pnm("P5\n00000000000000000000004 2\n255\n", 8)},
        {"broken_ppm_header_ends", kPpm, Pnm("P6\n2 ", 0)},
        {"broken_ppm_short_pixels", kPpm, Pnm("P6\n4 4\n255\n", 20)},
        {"broken_pgm_ascii", kPgm, Pnm("P2\n2 2\n255\n1 2 3 4\n", 0)},
    };
    for (const Seed& seed : seeds) {
        std::vector<uint8_t> input = {seed.extension};
        input.insert(input.end(), seed.content.begin(), seed.content.end());
        const std::string name = std::string(folder) + "/" + seed.name;
        if (!WriteFile(name, input.data(), input.size())) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i + 1 < *argc; ++i) {
        if (std::strcmp((*argv)[i], "--make-seeds") == 0) std::exit(MakeSeeds((*argv)[i + 1]));
    }
    MakeTempFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string name = TempFolder() + "/input" + kExtensions[data[0] % kExtensionCount];
    if (!WriteFile(name, data + 1, size - 1)) {
        std::perror(name.c_str());
        std::abort();
    }

    CPixelImage image;
    if (!image.LoadFromFile(name.c_str())) return 0;
    CheckLoadedImage(image);
    const std::vector<uint8_t> first(image.pixels, image.pixels + PixelBytes(image));

    if (!image.LoadFromFile(name.c_str())) {
        std::fprintf(stderr, "a second load of the same file failed\n");
        std::abort();
    }
    CheckLoadedImage(image);
    if (PixelBytes(image) != first.size() ||
        (!first.empty() && std::memcmp(first.data(), image.pixels, first.size()) != 0)) {
        std::fprintf(stderr, "a second load of the same file gave another picture\n");
        std::abort();
    }
    return 0;
}
