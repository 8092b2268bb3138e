#include "app/match/PictureFiles.h"

// Reading: the first bytes of the file decide the format (a PNG signature, the JPEG start of
// image marker, "BM", "P5"/"P6"). BMP and PGM/PPM go to CPixelImage's own readers, which
// bound what a header can make them allocate; their result must then also fit the bounds
// below, like every other picture. PNG uses libpng's simplified interface, which keeps libpng's
// setjmp/longjmp error handling inside the library and reports by result. JPEG uses the
// classic libjpeg interface with an error manager that jumps back here instead of ending the
// process; warnings about corrupt data are treated as errors, so a truncated file fails
// instead of yielding a half-gray picture.

#include "image/BmpWriter.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace PictureFiles {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kSniffBytes = 8;
// Memory libjpeg may use for one picture (coefficient buffers of progressive files).
constexpr long kMaxJpegMemory = 512L * 1024L * 1024L;
// Scans a progressive JPEG may have; crafted files with thousands of tiny scans would
// otherwise take minutes to decode.
constexpr int kMaxJpegScans = 500;

enum class InputFormat { Unknown, BMP, PNM, PNG, JPEG };

bool SizeWithinBounds(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

std::string TooLarge(long long width, long long height) {
    return "picture size " + std::to_string(width) + " x " + std::to_string(height) +
           " is empty or exceeds the supported " + std::to_string(kMaxPictureSide) +
           " pixels per side and " + std::to_string(kMaxPicturePixels) + " pixels in all";
}

// Replaces image's buffer with an owned, uninitialised one for width x height pixels.
void AllocatePicture(CPixelImage* image, int width, int height, ImageType type) {
    image->FreePixels();
    image->width = width;
    image->height = height;
    image->type = type;
    image->bytesPerPixel = type == ImageType::Gray8 ? 1 : 3;
    image->pixels =
        PixelBuffer::Allocate(static_cast<size_t>(width) * height * image->bytesPerPixel);
    image->ownsPixels = true;
}

std::string ErrnoText() { return std::strerror(errno); }

// The first kSniffBytes bytes (fewer for a shorter file); false when the file is unreadable
// or empty.
bool ReadFileStart(const char* fileName, std::vector<unsigned char>* start, std::string* reason) {
    struct stat info;
    if (stat(fileName, &info) != 0) {
        *reason = ErrnoText();
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = "not a regular file";
        return false;
    }
    FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) {
        *reason = ErrnoText();
        return false;
    }
    start->assign(kSniffBytes, 0);
    size_t got = std::fread(start->data(), 1, start->size(), file);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *reason = "read error";
        return false;
    }
    if (got == 0) {
        *reason = "the file is empty";
        return false;
    }
    start->resize(got);
    return true;
}

InputFormat Recognise(const std::vector<unsigned char>& start) {
    if (start.size() >= sizeof(kPngSignature) &&
        std::memcmp(start.data(), kPngSignature, sizeof(kPngSignature)) == 0) {
        return InputFormat::PNG;
    }
    if (start.size() >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF) {
        return InputFormat::JPEG;
    }
    if (start.size() >= 2 && start[0] == 'B' && start[1] == 'M') return InputFormat::BMP;
    if (start.size() >= 2 && start[0] == 'P' && (start[1] == '5' || start[1] == '6')) {
        return InputFormat::PNM;
    }
    return InputFormat::Unknown;
}

bool LoadWithSystemReader(const char* fileName, InputFormat format, CPixelImage* image,
                          std::string* reason) {
    bool bmp = format == InputFormat::BMP;
    bool loaded = bmp ? image->LoadBMP(fileName) : image->LoadPNM(fileName);
    if (!loaded || image->pixels == nullptr) {
        image->FreePixels();
        *reason = bmp ? "not a BMP file the reader supports (uncompressed, 8, 24 or 32 bits)"
                      : "not a PGM/PPM file the reader supports (binary P5/P6, maximum 255)";
        return false;
    }
    if (!SizeWithinBounds(image->width, image->height) ||
        (image->type != ImageType::Gray8 && image->type != ImageType::RGB24)) {
        *reason = TooLarge(image->width, image->height);
        image->FreePixels();
        return false;
    }
    return true;
}

bool LoadPng(const char* fileName, CPixelImage* image, std::string* reason) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, fileName) == 0) {
        *reason = std::string("invalid PNG file: ") + png.message;
        png_image_free(&png);
        return false;
    }
    if (!SizeWithinBounds(png.width, png.height)) {
        *reason = TooLarge(png.width, png.height);
        png_image_free(&png);
        return false;
    }
    bool gray = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
    png.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    AllocatePicture(image, static_cast<int>(png.width), static_cast<int>(png.height),
                    gray ? ImageType::Gray8 : ImageType::RGB24);
    const png_color black = {0, 0, 0};
    // Pixels not covered by compositing start black as well.
    std::memset(image->pixels, 0,
                static_cast<size_t>(image->width) * image->height * image->bytesPerPixel);
    if (png_image_finish_read(&png, &black, image->pixels, 0, nullptr) == 0) {
        *reason = std::string("invalid PNG file: ") + png.message;
        png_image_free(&png);
        image->FreePixels();
        return false;
    }
    return true;
}

struct JpegErrorManager {
    jpeg_error_mgr standard;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Level -1 is a warning about corrupt data: abort like an error. Trace messages are dropped.
void JpegEmitMessage(j_common_ptr info, int level) {
    if (level < 0) JpegErrorExit(info);
}

void JpegProgress(j_common_ptr info) {
    if (!info->is_decompressor) return;
    j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxJpegScans) {
        JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(info->err);
        std::snprintf(manager->message, sizeof(manager->message),
                      "more than %d scans in a progressive file", kMaxJpegScans);
        std::longjmp(manager->jump, 1);
    }
}

// Decodes the whole file into image. The decompressor and the error manager are set up the
// way libjpeg's documentation shows (error manager before setjmp, the decompressor object
// only ever reached through its address); the pixel buffer belongs to image, so after a jump
// nothing but those two needs releasing.
bool DecodeJpeg(FILE* file, CPixelImage* image, std::string* reason) {
    jpeg_decompress_struct info;
    JpegErrorManager manager;
    jpeg_progress_mgr progress;
    info.err = jpeg_std_error(&manager.standard);
    manager.standard.error_exit = JpegErrorExit;
    manager.standard.emit_message = JpegEmitMessage;
    manager.message[0] = '\0';
    progress.progress_monitor = JpegProgress;
    if (setjmp(manager.jump) != 0) {
        *reason = std::string("invalid JPEG file: ") + manager.message;
        jpeg_destroy_decompress(&info);
        image->FreePixels();
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kMaxJpegMemory;
    info.progress = &progress;
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (!SizeWithinBounds(info.image_width, info.image_height)) {
        *reason = TooLarge(info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    info.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    int components = gray ? 1 : 3;
    if (info.output_components != components ||
        !SizeWithinBounds(info.output_width, info.output_height)) {
        *reason = "invalid JPEG file: unexpected output layout";
        jpeg_destroy_decompress(&info);
        return false;
    }
    AllocatePicture(image, static_cast<int>(info.output_width),
                    static_cast<int>(info.output_height),
                    gray ? ImageType::Gray8 : ImageType::RGB24);
    size_t rowBytes = static_cast<size_t>(image->width) * components;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->pixels + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool LoadJpeg(const char* fileName, CPixelImage* image, std::string* reason) {
    FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) {
        *reason = ErrnoText();
        return false;
    }
    bool ok = DecodeJpeg(file, image, reason);
    std::fclose(file);
    return ok;
}

bool IsSupportedForSaving(const CPixelImage* image) {
    return image != nullptr && image->pixels != nullptr &&
           (image->type == ImageType::Gray8 || image->type == ImageType::RGB24) &&
           SizeWithinBounds(image->width, image->height);
}

// Pixel (x, y) as R, G, B, whatever the layout.
void PixelRgb(const CPixelImage* image, int x, int y, unsigned char rgb[3]) {
    size_t index = static_cast<size_t>(y) * image->width + x;
    if (image->type == ImageType::Gray8) {
        rgb[0] = rgb[1] = rgb[2] = image->pixels[index];
    } else {
        std::memcpy(rgb, image->pixels + 3 * index, 3);
    }
}

// 24-bit uncompressed BMP, rows bottom-up.
bool WriteBmp(FILE* file, const CPixelImage* image) {
    std::vector<unsigned char> bytes;
    return BmpWriter::Encode(image, BmpWriter::Format(), &bytes) &&
           std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Binary PPM (P6, maximum 255), rows top-down.
bool WritePpm(FILE* file, const CPixelImage* image) {
    if (std::fprintf(file, "P6\n%d %d\n255\n", image->width, image->height) < 0) return false;
    std::vector<unsigned char> row(static_cast<size_t>(image->width) * 3);
    for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) PixelRgb(image, x, y, &row[3 * x]);
        if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) return false;
    }
    return true;
}

bool WritePng(FILE* file, const CPixelImage* image, std::string* reason) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image->width);
    png.height = static_cast<png_uint_32>(image->height);
    png.format = image->type == ImageType::Gray8 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    if (png_image_write_to_stdio(&png, file, 0, image->pixels, 0, nullptr) == 0) {
        *reason = std::string("cannot write PNG file: ") + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

// Opens fileName for writing. *created tells whether this call made the file: only such a
// file may be removed again after a failed write. An existing file is truncated and written
// through (following a symbolic link as fopen does); anything that cannot be opened for
// writing, such as a folder or a link into a missing folder, is left exactly as it is.
FILE* OpenForWriting(const char* fileName, bool* created) {
    *created = false;
    int descriptor = open(fileName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
        *created = true;
    } else if (errno == EEXIST) {
        descriptor = open(fileName, O_WRONLY | O_TRUNC | O_CLOEXEC);
    }
    if (descriptor < 0) return nullptr;
    FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        int saved = errno;
        close(descriptor);
        if (*created) unlink(fileName);
        errno = saved;
    }
    return file;
}

}  // namespace

OutputFormat OutputFormatFromName(const std::string& fileName) {
    size_t dot = fileName.find_last_of('.');
    size_t slash = fileName.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) {
        return OutputFormat::Unknown;
    }
    std::string extension = fileName.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "png") return OutputFormat::PNG;
    if (extension == "bmp") return OutputFormat::BMP;
    if (extension == "ppm") return OutputFormat::PPM;
    return OutputFormat::Unknown;
}

bool LoadPicture(const char* fileName, CPixelImage* image, std::string* reason) {
    std::vector<unsigned char> start;
    if (!ReadFileStart(fileName, &start, reason)) {
        image->FreePixels();
        return false;
    }
    bool loaded = false;
    switch (Recognise(start)) {
        case InputFormat::PNG:
            loaded = LoadPng(fileName, image, reason);
            break;
        case InputFormat::JPEG:
            loaded = LoadJpeg(fileName, image, reason);
            break;
        case InputFormat::BMP:
        case InputFormat::PNM:
            loaded = LoadWithSystemReader(fileName, Recognise(start), image, reason);
            break;
        case InputFormat::Unknown:
            *reason = "unsupported picture format (BMP, PGM, PPM, PNG and JPEG are read)";
            break;
    }
    if (!loaded) image->FreePixels();
    return loaded;
}

bool SavePicture(const char* fileName, const CPixelImage* image, std::string* reason) {
    OutputFormat format = OutputFormatFromName(fileName);
    if (format == OutputFormat::Unknown) {
        *reason = "unsupported output format (use .png, .bmp or .ppm)";
        return false;
    }
    if (!IsSupportedForSaving(image)) {
        *reason = "no Gray8 or RGB24 picture of a supported size to write";
        return false;
    }
    bool created = false;
    FILE* file = OpenForWriting(fileName, &created);
    if (file == nullptr) {
        *reason = ErrnoText();
        return false;
    }
    bool written = false;
    std::string writeError;
    if (format == OutputFormat::PNG) {
        written = WritePng(file, image, &writeError);
    } else {
        written = format == OutputFormat::BMP ? WriteBmp(file, image) : WritePpm(file, image);
        if (!written) writeError = "write error: " + ErrnoText();
    }
    if (std::fclose(file) != 0 && written) {
        written = false;
        writeError = "write error: " + ErrnoText();
    }
    if (!written) {
        *reason = writeError;
        if (created) std::remove(fileName);
        return false;
    }
    return true;
}

}  // namespace PictureFiles
