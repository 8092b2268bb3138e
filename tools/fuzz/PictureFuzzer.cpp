// libFuzzer driver for the picture library's loading, PictureFiles::LoadPicture, which
// recognises PNG, JPEG, BMP and PGM/PPM by their content.
//
// Each input is written to a temporary file as it is and loaded from there. A successful load
// must give a Gray8 or RGB24 picture within the picture bounds whose every pixel byte can be
// read, and a second load of the same file must give the same picture; a failed load must
// leave no buffer and a one-line reason. Anything else is allowed, so only memory faults,
// leaks, excessive allocations and these checks stop the fuzzer. The same file also goes
// through the structure checks that the Windows build makes before its platform decoder
// (PictureStructure): a refusal needs a one-line reason, a pass a size within the bounds.
//
// Run with "--make-seeds FOLDER" it writes its seed corpus instead (tools/fuzz/corpus/pictures
// holds that output): small valid pictures of every format and kind the loader takes, and a
// few broken ones.

#include "image/BmpWriter.h"
#include "image/PixelImage.h"
#include "picture/PictureFiles.h"
#include "picture/PictureStructure.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace {

std::string& InputFile() {
    static std::string file;
    return file;
}

void RemoveTempFolder() {
    std::remove(InputFile().c_str());
    const size_t slash = InputFile().find_last_of('/');
    rmdir(InputFile().substr(0, slash).c_str());
}

// Creates the private temporary folder once per process.
void MakeTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/harrissift-fuzz-pictures-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    InputFile() = std::string(buffer.data()) + "/input";
    std::atexit(RemoveTempFolder);
}

bool WriteFile(const std::string& name, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

size_t PixelBytes(const CPixelImage& image) {
    return static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
           static_cast<size_t>(image.bytesPerPixel);
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void CheckLoadedPicture(const CPixelImage& image) {
    const int expectedBytesPerPixel = image.type == ImageType::Gray8 ? 1 : 3;
    if ((image.type != ImageType::Gray8 && image.type != ImageType::RGB24) ||
        image.bytesPerPixel != expectedBytesPerPixel || image.pixels == nullptr ||
        !image.ownsPixels || image.width <= 0 || image.height <= 0 ||
        image.width > PictureFiles::kMaxPictureSide ||
        image.height > PictureFiles::kMaxPictureSide ||
        static_cast<long long>(image.width) * image.height > PictureFiles::kMaxPicturePixels) {
        Fail("loaded picture is inconsistent or beyond the bounds");
    }
    // Every byte is read once, so a buffer shorter than the picture shows up.
    unsigned sum = 0;
    for (size_t i = 0; i < PixelBytes(image); ++i) sum += image.pixels[i];
    volatile unsigned sink = sum;
    (void)sink;
}

// ---- seed corpus ----

// Channel c of pixel i of the seed pictures.
uint8_t SeedValue(size_t i) { return static_cast<uint8_t>(i * 37 + 11); }

void FillSeed(CPixelImage* picture) {
    for (size_t i = 0; i < PixelBytes(*picture); ++i) picture->pixels[i] = SeedValue(i);
}

std::vector<uint8_t> Png(int width, int height, png_uint_32 format) {
    const int channels = PNG_IMAGE_PIXEL_CHANNELS(format);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = SeedValue(i);
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = format;
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr) == 0) {
        Fail("cannot size a PNG seed");
    }
    std::vector<uint8_t> out(size);
    if (png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr) == 0) {
        Fail("cannot write a PNG seed");
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> Jpeg(int width, int height, bool gray, bool progressive) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = gray ? 1 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * info.input_components);
    while (info.next_scanline < info.image_height) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = SeedValue(i + info.next_scanline * 7);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

void Put32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A BMP from the image library's writer, changed into other kinds of BMP where asked.
std::vector<uint8_t> Bmp(int width, int height, int bits, bool topDown) {
    CPixelImage picture(width, height, bits == 8 ? ImageType::Gray8 : ImageType::RGB24);
    FillSeed(&picture);
    BmpWriter::Format format;
    format.bitsPerPixel = bits;
    format.topDown = topDown;
    std::vector<uint8_t> out;
    if (!BmpWriter::Encode(&picture, format, &out)) Fail("cannot write a BMP seed");
    return out;
}

// An 8-bit BMP whose palette is not gray.
std::vector<uint8_t> ColourPaletteBmp() {
    std::vector<uint8_t> out = Bmp(5, 3, 8, false);
    constexpr size_t kPalette = 54;
    for (size_t entry = 0; entry < 256; ++entry) {
        out[kPalette + 4 * entry] = static_cast<uint8_t>(entry * 3);
        out[kPalette + 4 * entry + 1] = static_cast<uint8_t>(255 - entry);
    }
    return out;
}

// A 32-bit BMP with a 40-byte header followed by three colour masks (red in the low byte).
std::vector<uint8_t> BitFieldBmp() {
    std::vector<uint8_t> out = Bmp(3, 2, 32, true);
    std::vector<uint8_t> masks(12, 0);
    Put32(&masks, 0, 0x000000FFu);
    Put32(&masks, 4, 0x0000FF00u);
    Put32(&masks, 8, 0x00FF0000u);
    out.insert(out.begin() + 54, masks.begin(), masks.end());
    Put32(&out, 10, 54 + 12);  // data offset
    Put32(&out, 30, 3);        // bit fields
    return out;
}

std::vector<uint8_t> Text(const std::string& text, size_t pixelBytes) {
    std::vector<uint8_t> out(text.begin(), text.end());
    for (size_t i = 0; i < pixelBytes; ++i) out.push_back(SeedValue(i));
    return out;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep < bytes.size() ? keep : bytes.size());
    return bytes;
}

int MakeSeeds(const char* folder) {
    struct Seed {
        const char* name;
        std::vector<uint8_t> content;
    };
    const Seed seeds[] = {
        {"png_gray", Png(5, 3, PNG_FORMAT_GRAY)},
        {"png_rgb", Png(4, 4, PNG_FORMAT_RGB)},
        {"png_rgba", Png(3, 2, PNG_FORMAT_RGBA)},
        {"png_gray_alpha_16bit", Png(2, 2, PNG_FORMAT_LINEAR_Y_ALPHA)},
        {"jpeg_gray", Jpeg(16, 8, true, false)},
        {"jpeg_colour", Jpeg(9, 7, false, false)},
        {"jpeg_progressive", Jpeg(16, 16, false, true)},
        {"bmp24", Bmp(3, 2, 24, false)},
        {"bmp32_top_down", Bmp(2, 2, 32, true)},
        {"bmp8_gray_palette", Bmp(4, 3, 8, false)},
        {"bmp8_colour_palette", ColourPaletteBmp()},
        {"bmp32_bit_fields", BitFieldBmp()},
        {"pgm", Text("P5\n# comment\n4 2\n255\n", 8)},
        {"ppm", Text("P6\n2 2\n255\n", 12)},
        {"broken_png_truncated", Cut(Png(8, 8, PNG_FORMAT_RGB), 40)},
        {"broken_jpeg_truncated", Cut(Jpeg(16, 16, false, false), 200)},
        {"broken_bmp_header_only", Cut(Bmp(64, 64, 24, false), 54)},
        {"broken_ppm_short", Text("P6\n4 4\n255\n", 20)},
    };
    for (const Seed& seed : seeds) {
        const std::string name = std::string(folder) + "/" + seed.name;
        if (!WriteFile(name, seed.content.data(), seed.content.size())) {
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

// The Windows build's structure checks on the input file, whatever its format.
void CheckStructure() {
    std::FILE* file = std::fopen(InputFile().c_str(), "rb");
    if (file == nullptr) Fail("the input file cannot be opened");
    std::string reason;
    PictureStructure::PngLayout png;
    if (PictureStructure::CheckPng(file, &png, &reason)) {
        if (!PictureLimits::IsWithin(png.width, png.height)) Fail("a PNG beyond the bounds passed");
    } else if (reason.empty() || reason.find('\n') != std::string::npos) {
        Fail("a refused PNG structure gave no one-line reason");
    }
    reason.clear();
    PictureStructure::JpegLayout jpeg;
    if (PictureStructure::CheckJpeg(file, &jpeg, &reason)) {
        if (!PictureLimits::IsWithin(jpeg.width, jpeg.height)) {
            Fail("a JPEG beyond the bounds passed");
        }
    } else if (reason.empty() || reason.find('\n') != std::string::npos) {
        Fail("a refused JPEG structure gave no one-line reason");
    }
    std::fclose(file);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteFile(InputFile(), data, size)) {
        std::perror(InputFile().c_str());
        std::abort();
    }
    CheckStructure();
    CPixelImage image;
    std::string reason;
    if (!PictureFiles::LoadPicture(InputFile().c_str(), &image, &reason)) {
        if (image.pixels != nullptr) Fail("a failed load left a buffer");
        if (reason.empty() || reason.find('\n') != std::string::npos) {
            Fail("a failed load gave no one-line reason");
        }
        return 0;
    }
    CheckLoadedPicture(image);
    const std::vector<uint8_t> first(image.pixels, image.pixels + PixelBytes(image));
    const ImageType firstType = image.type;

    if (!PictureFiles::LoadPicture(InputFile().c_str(), &image, &reason)) {
        Fail("a second load of the same file failed");
    }
    CheckLoadedPicture(image);
    if (image.type != firstType || PixelBytes(image) != first.size() ||
        std::memcmp(first.data(), image.pixels, first.size()) != 0) {
        Fail("a second load of the same file gave another picture");
    }
    return 0;
}
