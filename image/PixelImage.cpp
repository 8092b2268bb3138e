// The image type, its pixel buffers and its two file readers.
//
// An image is a header (size, layout, bytes per pixel) and a buffer it may own. Owned buffers
// come from PixelBuffer::Allocate, one byte longer than the pixels, because the optional
// accelerator library was built against buffers of that size; under AddressSanitizer the
// spare byte is poisoned, so code that runs one byte past the pixels is still caught.
//
// BMP: a 14-byte file header and an information header of at least 40 bytes (little-endian,
// parsed by BmpFormat::ParseHeader), for 8-bit files a palette that is not used (the index is
// the gray level), then the rows, each padded to a multiple of 4 bytes, bottom-up unless the
// height is negative. The pixel data start where the file header's data offset says: the
// files this system writes have them right after the 40-byte header (after the 1024 palette
// bytes at 8 bits), while common tools write a 124-byte header or a short palette, and
// reading those right after the header would shift every row. An offset inside the headers or
// beyond the file is refused.
//
// PGM/PPM: binary P5 (gray) or P6 (interleaved R, G, B), three header tokens (width, height,
// maximum value 255) separated by space, line feed or carriage return, "#" comment lines
// before a token, exactly one separator character after the maximum value, then the rows
// top-down.
//
// Both readers open only regular files, and open them without waiting, so that a FIFO or a
// device named like a picture is refused instead of blocking the caller; the reading itself
// works on the open file (ImageFileReaders), so the picture library's loader opens a file
// once. Both validate every size before allocating: each buffer is bounded by
// kMaxBufferBytes, and the bytes the pixel data need must still be in the file, so neither a
// forged header nor a tiny file can cause a large allocation.

#include "image/PixelImage.h"

#include "image/BmpFormat.h"
#include "image/ImageFileReaders.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <climits>

#if defined(__SANITIZE_ADDRESS__)
#define HARRISSIFT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HARRISSIFT_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef HARRISSIFT_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#ifdef _WIN32
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

int BytesPerPixelOf(ImageType type) { return type == ImageType::Gray8 ? 1 : 3; }

// Largest buffer a reader allocates (256 MiB): far above any picture the system handles
// (a 8192 x 8192 RGB image needs 192 MiB), far below what would exhaust a machine.
constexpr int64_t kMaxBufferBytes = int64_t{1} << 28;

// PNM header: each token is collected in a buffer of this size, terminating zero included.
constexpr int kTokenBufferSize = 16;
constexpr int kPnmMaxValue = 255;

// True when at least byteCount bytes remain between the current position and the end of the
// file. A file whose size cannot be determined (not seekable) counts as too short.
bool HasBytesLeft(std::FILE* file, int64_t byteCount) {
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0) return false;
    const long end = std::ftell(file);
    if (end < 0 || std::fseek(file, position, SEEK_SET) != 0) return false;
    return int64_t{end} - int64_t{position} >= byteCount;
}

// width * height * bytesPerPixel for positive factors below 2^31, or -1 when the product
// exceeds kMaxBufferBytes. The bound is tested after each multiplication, so nothing overflows.
int64_t BoundedBufferBytes(int64_t width, int64_t height, int64_t bytesPerPixel) {
    const int64_t pixelCount = width * height;
    if (pixelCount > kMaxBufferBytes) return -1;
    const int64_t bytes = pixelCount * bytesPerPixel;
    return bytes > kMaxBufferBytes ? -1 : bytes;
}

// One BMP row of B, G, R (and an unused fourth byte when kFileBytes is 4) to R, G, B. The file
// pixel size is a template argument so the loop has fixed strides.
template <int kFileBytes>
void SwapRow(const unsigned char* __restrict in, unsigned char* __restrict out, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        out[3 * x + 0] = in[kFileBytes * x + 2];
        out[3 * x + 1] = in[kFileBytes * x + 1];
        out[3 * x + 2] = in[kFileBytes * x + 0];
    }
}

bool IsPnmSeparator(int c) { return c == ' ' || c == '\n' || c == '\r'; }

// Reads one PNM header token as a decimal integer (leading sign and white space accepted,
// trailing characters ignored, as "%lld" would). False when the file ends inside the token or
// before it, when the token is empty, longer than the buffer allows or has no digits.
bool ReadPnmNumber(std::FILE* file, long long* value) {
    int c = std::getc(file);
    while (IsPnmSeparator(c)) c = std::getc(file);
    while (c == '#') {
        while (c != '\n' && c != EOF) c = std::getc(file);
        if (c == EOF) return false;
        c = std::getc(file);
    }
    char token[kTokenBufferSize];
    int length = 0;
    while (c != EOF && !IsPnmSeparator(c)) {
        if (length == kTokenBufferSize - 1) return false;
        token[length++] = static_cast<char>(c);
        c = std::getc(file);
    }
    if (c == EOF || length == 0) return false;
    token[length] = '\0';

    char* end = nullptr;
    const long long parsed = std::strtoll(token, &end, 10);
    if (end == token) return false;
    *value = parsed;
    return true;
}

// ReadPnmNumber for a value that must fit an int.
bool ReadPnmToken(std::FILE* file, int* value) {
    long long parsed = 0;
    if (!ReadPnmNumber(file, &parsed) || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    *value = static_cast<int>(parsed);
    return true;
}

}  // namespace

CPixelImage::CPixelImage()
    : width(0),
      height(0),
      bytesPerPixel(0),
      pixels(nullptr),
      type(ImageType::Gray8),
      ownsPixels(false) {}

CPixelImage::CPixelImage(int width_, int height_, ImageType type_, bool headerOnly)
    : width(width_),
      height(height_),
      bytesPerPixel(BytesPerPixelOf(type_)),
      pixels(nullptr),
      type(type_),
      ownsPixels(false) {
    if (!headerOnly) {
        const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
        const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
        pixels = PixelBuffer::Allocate(w * h * static_cast<size_t>(bytesPerPixel));
        ownsPixels = true;
    }
}

CPixelImage::~CPixelImage() { FreePixels(); }

unsigned char* PixelBuffer::Allocate(size_t pixelBytes) {
    unsigned char* buffer = new unsigned char[pixelBytes + 1];
#ifdef HARRISSIFT_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(buffer + pixelBytes, 1);
#endif
    return buffer;
}

void CPixelImage::FreePixels() {
    if (pixels != nullptr) {
        if (ownsPixels) delete[] pixels;
        pixels = nullptr;
    }
    ownsPixels = false;
}

bool CPixelImage::IsCompatible(const CPixelImage* other) const {
    return width == other->width && height == other->height && type == other->type;
}

bool CPixelImage::LoadFromFile(const char* fileName) {
    if (fileName == nullptr) return false;
    const size_t nameLength = std::strlen(fileName);
    // Only the first occurrence of an extension counts, and only when it ends the name.
    const auto endsWith = [&](const char* extension) {
        const char* found = std::strstr(fileName, extension);
        return found != nullptr && found + std::strlen(extension) == fileName + nameLength;
    };
    if (endsWith(".bmp") || endsWith(".BMP")) return LoadBMP(fileName);
    if (endsWith(".pgm") || endsWith(".PGM") || endsWith(".ppm") || endsWith(".PPM")) {
        return LoadPNM(fileName);
    }
    return false;
}

bool CPixelImage::LoadBMP(const char* fileName) {
    FreePixels();
    const ImageFileReaders::FileHandle file = ImageFileReaders::OpenRegularFile(fileName);
    return file && ImageFileReaders::ReadBMP(file.get(), this);
}

bool CPixelImage::LoadPNM(const char* fileName) {
    FreePixels();
    const ImageFileReaders::FileHandle file = ImageFileReaders::OpenRegularFile(fileName);
    return file && ImageFileReaders::ReadPNM(file.get(), this);
}

namespace ImageFileReaders {

FileHandle OpenRegularFile(const char* fileName, bool* notRegular) {
    if (notRegular != nullptr) *notRegular = false;
#ifdef _WIN32
    FileHandle file(std::fopen(fileName, "rb"));
    struct _stat64 info;
    if (!file) {
        // A folder cannot be opened at all here; its type still tells it from a missing file.
        const int saved = errno;
        if (notRegular != nullptr && _stat64(fileName, &info) == 0 &&
            (info.st_mode & _S_IFMT) != _S_IFREG) {
            *notRegular = true;
        }
        errno = saved;
        return file;
    }
    if (_fstat64(_fileno(file.get()), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        if (notRegular != nullptr) *notRegular = true;
        file.reset();
    }
    return file;
#else
    const int descriptor = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return FileHandle();
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int saved = errno;
        if (notRegular != nullptr) *notRegular = true;
        close(descriptor);
        errno = saved;
        return FileHandle();
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int saved = errno;
        close(descriptor);
        errno = saved;
        return FileHandle();
    }
    FileHandle file(fdopen(descriptor, "rb"));
    if (!file) {
        const int saved = errno;
        close(descriptor);
        errno = saved;
    }
    return file;
#endif
}

bool ReadBMP(std::FILE* file, CPixelImage* image) {
    image->FreePixels();
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    unsigned char bytes[BmpFormat::kHeaderBytes];
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
    BmpFormat::Header header;
    BmpFormat::ParseHeader(bytes, &header);
    const unsigned bitCount = header.bitCount;
    const int32_t headerWidth = header.width;
    const int32_t headerHeight = header.height;
    const int64_t dataOffset = header.dataOffset;
    if (header.magic != BmpFormat::kMagic || header.reserved1 != 0 || header.reserved2 != 0 ||
        (bitCount != 8 && bitCount != 24 && bitCount != 32) || headerWidth <= 0 ||
        headerHeight == 0 || header.compression != BmpFormat::kUncompressed ||
        header.infoHeaderBytes < BmpFormat::kMinInfoHeaderBytes ||
        dataOffset < BmpFormat::kFileHeaderBytes + int64_t{header.infoHeaderBytes}) {
        return false;
    }

    // The height's absolute value in 64 bits: the most negative int32 has no int32 negation.
    const int64_t rows = headerHeight < 0 ? -int64_t{headerHeight} : int64_t{headerHeight};
    const int64_t fileBytesPerPixel = bitCount / 8;
    const int64_t imageBytesPerPixel = bitCount == 8 ? 1 : 3;
    // Once the image is within the bound, the file row sizes below cannot overflow either and
    // the height fits an int.
    const int64_t imageBytes = BoundedBufferBytes(headerWidth, rows, imageBytesPerPixel);
    if (imageBytes < 0) return false;
    const int64_t rowDataBytes = int64_t{headerWidth} * fileBytesPerPixel;
    const int64_t padding = (BmpFormat::kRowAlignment - rowDataBytes % BmpFormat::kRowAlignment) %
                            BmpFormat::kRowAlignment;
    const int64_t fileRowBytes = rowDataBytes + padding;
    const int64_t fileDataBytes = fileRowBytes * rows;
    if (fileDataBytes > kMaxBufferBytes) return false;

    image->width = headerWidth;
    image->height = static_cast<int>(rows);
    image->type = bitCount == 8 ? ImageType::Gray8 : ImageType::RGB24;
    image->bytesPerPixel = static_cast<int>(imageBytesPerPixel);
    // An offset beyond what fseek takes counts as beyond the file.
    if (dataOffset > LONG_MAX || std::fseek(file, static_cast<long>(dataOffset), SEEK_SET) != 0) {
        return false;
    }
    // A file too short for its pixel data fails before anything is allocated for it.
    if (!HasBytesLeft(file, fileDataBytes)) return false;

    std::unique_ptr<unsigned char[]> fileData(
        new unsigned char[static_cast<size_t>(fileDataBytes)]);
    if (std::fread(fileData.get(), 1, static_cast<size_t>(fileDataBytes), file) !=
        static_cast<size_t>(fileDataBytes)) {
        return false;
    }
    image->pixels = PixelBuffer::Allocate(static_cast<size_t>(imageBytes));
    image->ownsPixels = true;

    const int height = image->height;
    const size_t w = static_cast<size_t>(image->width);
    const size_t stride = w * static_cast<size_t>(image->bytesPerPixel);
    for (int y = 0; y < height; ++y) {
        const int fileRow = headerHeight < 0 ? y : height - 1 - y;
        const unsigned char* in = fileData.get() + static_cast<size_t>(fileRow) * fileRowBytes;
        unsigned char* out = image->pixels + static_cast<size_t>(y) * stride;
        if (bitCount == 8) {
            std::memcpy(out, in, w);
        } else if (bitCount == 24) {
            SwapRow<3>(in, out, w);
        } else {
            SwapRow<4>(in, out, w);
        }
    }
    return true;
}

bool ReadPNM(std::FILE* file, CPixelImage* image) {
    image->FreePixels();
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    const int magic = std::getc(file);
    const int variant = std::getc(file);
    if (magic != 'P' || (variant != '5' && variant != '6')) return false;
    image->type = variant == '5' ? ImageType::Gray8 : ImageType::RGB24;
    image->bytesPerPixel = BytesPerPixelOf(image->type);

    int headerWidth = 0;
    int headerHeight = 0;
    int maxValue = 0;
    if (!ReadPnmToken(file, &headerWidth) || !ReadPnmToken(file, &headerHeight)) return false;
    image->width = headerWidth;
    image->height = headerHeight;
    if (!ReadPnmToken(file, &maxValue) || maxValue != kPnmMaxValue || headerWidth <= 0 ||
        headerHeight <= 0) {
        return false;
    }

    const int64_t imageBytes = BoundedBufferBytes(headerWidth, headerHeight, image->bytesPerPixel);
    if (imageBytes < 0 || !HasBytesLeft(file, imageBytes)) return false;
    image->pixels = PixelBuffer::Allocate(static_cast<size_t>(imageBytes));
    image->ownsPixels = true;
    if (std::fread(image->pixels, 1, static_cast<size_t>(imageBytes), file) !=
        static_cast<size_t>(imageBytes)) {
        image->FreePixels();
        return false;
    }
    return true;
}

bool ReadPnmSize(std::FILE* file, long long* width, long long* height) {
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    std::getc(file);
    std::getc(file);
    long long values[2] = {0, 0};
    for (long long& value : values) {
        if (!ReadPnmNumber(file, &value)) return false;
    }
    *width = values[0];
    *height = values[1];
    return true;
}

}  // namespace ImageFileReaders
