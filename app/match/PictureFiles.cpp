#include "app/match/PictureFiles.h"

// Reading: the first bytes of the file decide the format (a PNG signature, the JPEG start of
// image marker, "BM", "P5"/"P6"). Every format's size is checked against the bounds below
// from its header, before any pixel is read. BMP and PGM/PPM go to CPixelImage's own readers
// where those read the file as it is meant: 24- and 32-bit BMPs, PGM and PPM. Two kinds of
// BMP need more than the system reader gives, and are handled here: an 8-bit BMP's palette is
// applied to the indices the system reader delivers (a gray palette gives a gray picture, any
// other a colour one), and a 32-bit BMP with bit-field masks, which common tools write, is
// decoded here through its masks. PNG uses libpng's simplified interface, which keeps libpng's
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
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <climits>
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
// Offsets of the 32-bit width and height in a BMP header (14-byte file header, then the
// information header), and the size of both headers.
constexpr int kBmpWidthOffset = 18;
constexpr int kBmpHeightOffset = 22;
constexpr int kBmpHeaderBytes = 54;
constexpr int kBmpDataOffsetOffset = 10;
constexpr int kBmpInfoSizeOffset = 14;
constexpr int kBmpBitCountOffset = 28;
constexpr int kBmpCompressionOffset = 30;
constexpr int kBmpColoursUsedOffset = 46;
// Colour masks of a bit-field BMP, red, green, blue: inside an information header of 52 bytes
// or more, or right after a 40-byte one; both put them at the same place in the file.
constexpr int kBmpMasksOffset = 54;
constexpr int kBmpMaskCount = 3;
constexpr int kBmpFileHeaderBytes = 14;
constexpr int kBmpMinInfoHeaderBytes = 40;
constexpr int kBmpPaletteEntryBytes = 4;  // blue, green, red, unused
constexpr int kBmpMaxPaletteEntries = 256;
// Compression field values: none, and the two bit-field forms (without and with an alpha mask).
constexpr uint32_t kBmpUncompressed = 0;
constexpr uint32_t kBmpBitFields = 3;
constexpr uint32_t kBmpAlphaBitFields = 6;
// PNM header tokens are at most this long (the system reader's buffer, terminating zero
// included), so the sizes of any file it reads lie in the first few hundred bytes.
constexpr int kPnmTokenBufferSize = 16;
// Memory libjpeg may use for one picture (coefficient buffers of progressive files).
constexpr long kMaxJpegMemory = 512L * 1024L * 1024L;
// Scans a progressive JPEG may have; crafted files with thousands of tiny scans would
// otherwise take minutes to decode.
constexpr int kMaxJpegScans = 500;

enum class InputFormat { Unknown, BMP, PNM, PNG, JPEG };

bool SizeWithinBounds(long long width, long long height) {
    return PictureLimits::IsWithin(width, height);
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

uint32_t ReadU32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

unsigned ReadU16(const unsigned char* p) { return unsigned(p[0]) | (unsigned(p[1]) << 8); }

int32_t ReadI32(const unsigned char* p) {
    const uint32_t u = ReadU32(p);
    int32_t value;
    std::memcpy(&value, &u, sizeof value);
    return value;
}

// Closes the file when the reading function returns.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

long long FileSize(FILE* file) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

bool SeekTo(FILE* file, long long offset) {
    return offset >= 0 && offset <= LONG_MAX &&
           std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

// Reads count bytes at offset; false when the file ends before.
bool ReadAt(FILE* file, long long offset, unsigned char* bytes, size_t count) {
    return SeekTo(file, offset) && std::fread(bytes, 1, count, file) == count;
}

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

const char* const kBmpUnsupported =
    "not a BMP file the reader supports (uncompressed, 8, 24 or 32 bits)";

// The fields of a BMP's headers this reader uses.
struct BmpHeader {
    long long width = 0;
    long long height = 0;  // negative: rows stored top-down
    unsigned bitCount = 0;
    uint32_t compression = 0;
    long long infoHeaderBytes = 0;
    long long dataOffset = 0;
    uint32_t coloursUsed = 0;
};

bool ReadBmpHeader(FILE* file, BmpHeader* header) {
    unsigned char bytes[kBmpHeaderBytes];
    if (!ReadAt(file, 0, bytes, sizeof(bytes))) return false;
    header->width = ReadI32(bytes + kBmpWidthOffset);
    header->height = ReadI32(bytes + kBmpHeightOffset);
    header->bitCount = ReadU16(bytes + kBmpBitCountOffset);
    header->compression = ReadU32(bytes + kBmpCompressionOffset);
    header->infoHeaderBytes = ReadU32(bytes + kBmpInfoSizeOffset);
    header->dataOffset = ReadU32(bytes + kBmpDataOffsetOffset);
    header->coloursUsed = ReadU32(bytes + kBmpColoursUsedOffset);
    return true;
}

// The palette of an 8-bit BMP: the entries it declares (256 when it declares none), as far as
// they lie before the pixel data. Entries are blue, green, red, unused.
bool ReadBmpPalette(FILE* file, const BmpHeader& header, std::vector<unsigned char>* palette,
                    std::string* reason) {
    if (header.coloursUsed > kBmpMaxPaletteEntries) {
        *reason = "BMP palette of " + std::to_string(header.coloursUsed) +
                  " colours, more than 8 bits can index";
        return false;
    }
    const long long start = kBmpFileHeaderBytes + header.infoHeaderBytes;
    long long entries = header.coloursUsed == 0 ? kBmpMaxPaletteEntries : header.coloursUsed;
    entries = std::min(entries, (header.dataOffset - start) / kBmpPaletteEntryBytes);
    if (entries <= 0) {
        *reason = "8-bit BMP without a palette";
        return false;
    }
    palette->assign(static_cast<size_t>(entries) * kBmpPaletteEntryBytes, 0);
    if (!ReadAt(file, start, palette->data(), palette->size())) {
        *reason = kBmpUnsupported;
        return false;
    }
    return true;
}

// Replaces the palette indices in image (Gray8, as the system reader delivers them) by their
// colours: gray levels when every entry is gray, RGB24 otherwise.
bool ApplyBmpPalette(const std::vector<unsigned char>& palette, CPixelImage* image,
                     std::string* reason) {
    const size_t entries = palette.size() / kBmpPaletteEntryBytes;
    const size_t count = static_cast<size_t>(image->width) * image->height;
    for (size_t i = 0; i < count; i++) {
        if (image->pixels[i] >= entries) {
            *reason = "BMP pixel value " + std::to_string(image->pixels[i]) +
                      " lies beyond its palette of " + std::to_string(entries) + " colours";
            return false;
        }
    }
    bool gray = true;
    for (size_t e = 0; e < entries && gray; e++) {
        const unsigned char* entry = &palette[e * kBmpPaletteEntryBytes];
        gray = entry[0] == entry[1] && entry[1] == entry[2];
    }
    if (gray) {
        for (size_t i = 0; i < count; i++) {
            image->pixels[i] = palette[image->pixels[i] * size_t{kBmpPaletteEntryBytes}];
        }
        return true;
    }
    CPixelImage colour(image->width, image->height, ImageType::RGB24);
    for (size_t i = 0; i < count; i++) {
        const unsigned char* entry = &palette[image->pixels[i] * size_t{kBmpPaletteEntryBytes}];
        colour.pixels[3 * i] = entry[2];
        colour.pixels[3 * i + 1] = entry[1];
        colour.pixels[3 * i + 2] = entry[0];
    }
    // Hand the colour buffer over to image.
    image->FreePixels();
    image->type = ImageType::RGB24;
    image->bytesPerPixel = 3;
    image->pixels = colour.pixels;
    image->ownsPixels = true;
    colour.pixels = nullptr;
    colour.ownsPixels = false;
    return true;
}

// One channel of a bit-field pixel: where its mask lies and how its value becomes 8 bits.
struct BitField {
    int shift = 0;
    int bits = 0;
    uint32_t mask = 0;

    // False for a mask that is empty or not one run of bits.
    bool Set(uint32_t fieldMask) {
        if (fieldMask == 0) return false;
        mask = fieldMask;
        shift = 0;
        while (((fieldMask >> shift) & 1u) == 0) shift++;
        const uint32_t run = fieldMask >> shift;
        bits = 0;
        while (bits < 32 && ((run >> bits) & 1u) != 0) bits++;
        return bits == 32 || (run >> bits) == 0;
    }
    // The field's value scaled to 0..255: the top 8 bits of a wider field, a narrower one
    // stretched so that its largest value becomes 255 (rounded to nearest).
    unsigned char Value(uint32_t pixel) const {
        const uint32_t value = (pixel & mask) >> shift;
        if (bits >= 8) return static_cast<unsigned char>(value >> (bits - 8));
        const uint32_t largest = (1u << bits) - 1u;
        return static_cast<unsigned char>((value * 255u + largest / 2u) / largest);
    }
};

// A 32-bit BMP whose pixels are read through red, green and blue masks; an alpha mask, if
// any, is not used (as the fourth byte of an uncompressed 32-bit file is not).
bool LoadBmpBitFields(FILE* file, const BmpHeader& header, CPixelImage* image,
                      std::string* reason) {
    const long long masksEnd = kBmpMasksOffset + kBmpMaskCount * 4;
    unsigned char maskBytes[kBmpMaskCount * 4];
    if (header.dataOffset <
            std::max<long long>(masksEnd, kBmpFileHeaderBytes + header.infoHeaderBytes) ||
        !ReadAt(file, kBmpMasksOffset, maskBytes, sizeof(maskBytes))) {
        *reason = "BMP bit-field masks missing or overlapping the pixel data";
        return false;
    }
    BitField fields[kBmpMaskCount];
    for (int c = 0; c < kBmpMaskCount; c++) {
        if (!fields[c].Set(ReadU32(maskBytes + 4 * c))) {
            *reason = "BMP bit-field mask for " +
                      std::string(c == 0   ? "red"
                                  : c == 1 ? "green"
                                           : "blue") +
                      " is empty or not one run of bits";
            return false;
        }
    }
    const long long rows = std::llabs(header.height);
    const size_t rowBytes = static_cast<size_t>(header.width) * 4;
    const long long fileSize = FileSize(file);
    if (fileSize < 0 || header.dataOffset + static_cast<long long>(rowBytes) * rows > fileSize ||
        !SeekTo(file, header.dataOffset)) {
        *reason = "BMP pixel data shorter than its header says";
        return false;
    }
    AllocatePicture(image, static_cast<int>(header.width), static_cast<int>(rows),
                    ImageType::RGB24);
    std::vector<unsigned char> row(rowBytes);
    for (long long fileRow = 0; fileRow < rows; fileRow++) {
        if (std::fread(row.data(), 1, rowBytes, file) != rowBytes) {
            *reason = "read error";
            image->FreePixels();
            return false;
        }
        const long long y = header.height < 0 ? fileRow : rows - 1 - fileRow;
        unsigned char* out = image->pixels + static_cast<size_t>(y) * 3 * header.width;
        for (long long x = 0; x < header.width; x++) {
            const uint32_t pixel = ReadU32(&row[4 * x]);
            for (int c = 0; c < kBmpMaskCount; c++) out[3 * x + c] = fields[c].Value(pixel);
        }
    }
    return true;
}

bool LoadBmp(const char* fileName, CPixelImage* image, std::string* reason) {
    FileHandle file(std::fopen(fileName, "rb"));
    if (!file) {
        *reason = ErrnoText();
        return false;
    }
    BmpHeader header;
    if (!ReadBmpHeader(file.get(), &header)) {
        *reason = kBmpUnsupported;
        return false;
    }
    if (!SizeWithinBounds(header.width, std::llabs(header.height))) {
        *reason = TooLarge(header.width, std::llabs(header.height));
        return false;
    }
    if (header.bitCount != 8 && header.bitCount != 24 && header.bitCount != 32) {
        *reason = "BMP with " + std::to_string(header.bitCount) +
                  " bits per pixel (8, 24 and 32 bits are read)";
        return false;
    }
    const bool bitFields = header.bitCount == 32 && (header.compression == kBmpBitFields ||
                                                     header.compression == kBmpAlphaBitFields);
    if (header.compression != kBmpUncompressed && !bitFields) {
        *reason = "compressed BMP (only uncompressed and 32-bit bit-field files are read)";
        return false;
    }
    if (header.infoHeaderBytes < kBmpMinInfoHeaderBytes ||
        header.dataOffset < kBmpFileHeaderBytes + header.infoHeaderBytes) {
        *reason = kBmpUnsupported;
        return false;
    }
    if (bitFields) return LoadBmpBitFields(file.get(), header, image, reason);

    std::vector<unsigned char> palette;
    if (header.bitCount == 8 && !ReadBmpPalette(file.get(), header, &palette, reason)) {
        return false;
    }
    file.reset();
    if (!image->LoadBMP(fileName) || image->pixels == nullptr) {
        image->FreePixels();
        *reason = kBmpUnsupported;
        return false;
    }
    if (!SizeWithinBounds(image->width, image->height)) {
        *reason = TooLarge(image->width, image->height);
        image->FreePixels();
        return false;
    }
    if (header.bitCount == 8 && !ApplyBmpPalette(palette, image, reason)) {
        image->FreePixels();
        return false;
    }
    return true;
}

// Width and height from a PGM/PPM header, read with the system reader's token rules; false
// when the header does not give both (the system reader then says whether the file is bad).
bool PeekPnmSize(const char* fileName, long long* width, long long* height) {
    FileHandle file(std::fopen(fileName, "rb"));
    if (!file) return false;
    std::getc(file.get());
    std::getc(file.get());
    long long values[2] = {0, 0};
    for (long long& value : values) {
        int c = std::getc(file.get());
        while (c == ' ' || c == '\n' || c == '\r') c = std::getc(file.get());
        while (c == '#') {
            while (c != '\n' && c != EOF) c = std::getc(file.get());
            if (c == EOF) return false;
            c = std::getc(file.get());
        }
        std::string token;
        while (c != EOF && c != ' ' && c != '\n' && c != '\r') {
            if (static_cast<int>(token.size()) == kPnmTokenBufferSize - 1) return false;
            token.push_back(static_cast<char>(c));
            c = std::getc(file.get());
        }
        if (c == EOF || token.empty()) return false;
        char* end = nullptr;
        value = std::strtoll(token.c_str(), &end, 10);
        if (end == token.c_str()) return false;
    }
    *width = values[0];
    *height = values[1];
    return true;
}

bool LoadPnm(const char* fileName, CPixelImage* image, std::string* reason) {
    const char* const unsupported =
        "not a PGM/PPM file the reader supports (binary P5/P6, maximum 255)";
    long long width = 0;
    long long height = 0;
    if (PeekPnmSize(fileName, &width, &height) && width > 0 && height > 0 &&
        !SizeWithinBounds(width, height)) {
        *reason = TooLarge(width, height);
        return false;
    }
    if (!image->LoadPNM(fileName) || image->pixels == nullptr) {
        image->FreePixels();
        *reason = unsupported;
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
            loaded = LoadBmp(fileName, image, reason);
            break;
        case InputFormat::PNM:
            loaded = LoadPnm(fileName, image, reason);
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
