#include "picture/PictureFiles.h"

// Reading: each file is opened once, as a regular file only (a FIFO or a device named like a
// picture is refused without blocking), and its first bytes decide the format (a PNG
// signature, the JPEG start of image marker, "BM", "P5"/"P6"); the open file then goes to
// the format's reader. Every format's size is checked against the bounds below from its
// header, before any pixel is read. BMP and PGM/PPM go to CPixelImage's own readers
// (ImageFileReaders, on the open file) where those read the file as it is meant: 24- and
// 32-bit BMPs, PGM and PPM; BMP headers are parsed by the one parser, BmpFormat. Two kinds of
// BMP need more than the system reader gives, and are handled here: an 8-bit BMP's palette is
// applied to the indices the system reader delivers (a gray palette gives a gray picture, any
// other a colour one), and a 32-bit BMP with bit-field masks, which common tools write, is
// decoded here through its masks. PNG (PngFiles.cpp) and JPEG (JpegFiles.cpp; on Windows both
// in WicFiles.cpp) are built only when their libraries are; without them such a file is
// refused with a reason that says so.
//
// Writing: PNG through libpng (on Windows the Windows Imaging Component), BMP through the image
// library's BmpWriter, PPM here, each into a temporary file beside the target that replaces it only
// when complete (CAtomicFile).

#include "image/AtomicFile.h"
#include "image/BmpFormat.h"
#include "image/BmpWriter.h"
#include "image/ImageFileReaders.h"
#include "picture/PictureCodecs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PictureCodecs {

bool SizeWithinBounds(long long width, long long height) {
    return PictureLimits::IsWithin(width, height);
}

std::string TooLarge(long long width, long long height) {
    return "picture size " + std::to_string(width) + " x " + std::to_string(height) +
           " is empty or exceeds the supported " + std::to_string(PictureFiles::kMaxPictureSide) +
           " pixels per side and " + std::to_string(PictureFiles::kMaxPicturePixels) +
           " pixels in all";
}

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

// A build without a codec's library still links the loader; these are never called then.
#ifndef HARRISSIFT_PICTURE_PNG
bool ReadPng(std::FILE*, CPixelImage*, std::string*) { return false; }
bool WritePng(std::FILE*, const CPixelImage*, std::string*) { return false; }
#endif
#ifndef HARRISSIFT_PICTURE_JPEG
bool ReadJpeg(std::FILE*, CPixelImage*, std::string*) { return false; }
#endif

}  // namespace PictureCodecs

namespace PictureFiles {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kSniffBytes = 8;
constexpr int kBmpMaskCount = 3;
enum class InputFormat { Unknown, BMP, PNM, PNG, JPEG };

using ImageFileReaders::FileHandle;
using PictureCodecs::AllocatePicture;
using PictureCodecs::SizeWithinBounds;
using PictureCodecs::TooLarge;

std::string ErrnoText() { return std::strerror(errno); }

using BmpFormat::ReadU32;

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

// Bytes of a PGM/PPM header looked at for its end: its four fields with room for comments.
constexpr size_t kPnmHeadBytes = 4096;

// The size of the open file in bytes, -1 when it cannot be told.
long long FileBytes(FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file);
    return size < 0 ? -1 : static_cast<long long>(size);
}

// "truncated FORMAT file (N of M bytes)" when the file holds fewer bytes than its header
// says, or an empty string (the file is long enough, or its length cannot be told).
std::string TruncatedReason(FILE* file, const char* format, long long neededBytes) {
    const long long bytes = FileBytes(file);
    if (bytes < 0 || neededBytes <= 0 || bytes >= neededBytes) return std::string();
    return std::string("truncated ") + format + " file (" + std::to_string(bytes) + " of " +
           std::to_string(neededBytes) + " bytes)";
}

// The bytes a binary PGM/PPM needs: its header up to the one whitespace after the maximum
// value (comments and whitespace between the fields as ReadPNM allows), then the pixels; 0
// when the header cannot be followed.
long long PnmBytesNeeded(FILE* file, long long width, long long height) {
    unsigned char head[kPnmHeadBytes];
    if (!SeekTo(file, 0)) return 0;
    const size_t got = std::fread(head, 1, sizeof head, file);
    if (got < 2 || head[0] != 'P' || (head[1] != '5' && head[1] != '6')) return 0;
    const long long channels = head[1] == '5' ? 1 : 3;
    size_t at = 2;
    for (int field = 0; field < 3; field++) {
        for (;;) {
            while (at < got && std::isspace(head[at])) at++;
            if (at < got && head[at] == '#') {
                while (at < got && head[at] != '\n') at++;
                continue;
            }
            break;
        }
        const size_t digits = at;
        while (at < got && std::isdigit(head[at])) at++;
        if (at == digits) return 0;
    }
    if (at >= got) return 0;
    return static_cast<long long>(at) + 1 + width * height * channels;
}

// Opens fileName once and reads its first kSniffBytes bytes (fewer for a shorter file) into
// *start. Null, with the reason, when the file cannot be opened, is not a regular file, cannot
// be read or is empty.
FileHandle OpenPicture(const char* fileName, std::vector<unsigned char>* start,
                       std::string* reason) {
    bool notRegular = false;
    FileHandle file = ImageFileReaders::OpenRegularFile(fileName, &notRegular);
    if (!file) {
        const std::string openError = ErrnoText();
        // Whatever stands at the name but cannot be opened may still be known not to be a
        // file (a socket, a folder without read permission).
        struct stat info;
        if (!notRegular && stat(fileName, &info) == 0 && !S_ISREG(info.st_mode)) {
            notRegular = true;
        }
        *reason = notRegular ? "not a regular file" : openError;
        return nullptr;
    }
    start->assign(kSniffBytes, 0);
    const size_t got = std::fread(start->data(), 1, start->size(), file.get());
    if (std::ferror(file.get()) != 0) {
        *reason = "read error";
        return nullptr;
    }
    if (got == 0) {
        *reason = "the file is empty";
        return nullptr;
    }
    start->resize(got);
    return file;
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

// The bytes an uncompressed BMP needs: its pixel data offset and the padded rows.
long long BmpBytesNeeded(const BmpHeader& header) {
    const long long rowBytes = (header.width * header.bitCount + 31) / 32 * 4;
    return header.dataOffset + rowBytes * std::llabs(header.height);
}

bool ReadBmpHeader(FILE* file, BmpHeader* header) {
    unsigned char bytes[BmpFormat::kHeaderBytes];
    if (!ReadAt(file, 0, bytes, sizeof(bytes))) return false;
    BmpFormat::Header parsed;
    BmpFormat::ParseHeader(bytes, &parsed);
    header->width = parsed.width;
    header->height = parsed.height;
    header->bitCount = parsed.bitCount;
    header->compression = parsed.compression;
    header->infoHeaderBytes = parsed.infoHeaderBytes;
    header->dataOffset = parsed.dataOffset;
    header->coloursUsed = parsed.coloursUsed;
    return true;
}

// The palette of an 8-bit BMP: the entries it declares (256 when it declares none), as far as
// they lie before the pixel data. Entries are blue, green, red, unused.
bool ReadBmpPalette(FILE* file, const BmpHeader& header, std::vector<unsigned char>* palette,
                    std::string* reason) {
    if (header.coloursUsed > BmpFormat::kMaxPaletteEntries) {
        *reason = "BMP palette of " + std::to_string(header.coloursUsed) +
                  " colours, more than 8 bits can index";
        return false;
    }
    const long long start = BmpFormat::kFileHeaderBytes + header.infoHeaderBytes;
    long long entries =
        header.coloursUsed == 0 ? BmpFormat::kMaxPaletteEntries : header.coloursUsed;
    entries = std::min(entries, (header.dataOffset - start) / BmpFormat::kPaletteEntryBytes);
    if (entries <= 0) {
        *reason = "8-bit BMP without a palette";
        return false;
    }
    palette->assign(static_cast<size_t>(entries) * BmpFormat::kPaletteEntryBytes, 0);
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
    const size_t entries = palette.size() / BmpFormat::kPaletteEntryBytes;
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
        const unsigned char* entry = &palette[e * BmpFormat::kPaletteEntryBytes];
        gray = entry[0] == entry[1] && entry[1] == entry[2];
    }
    if (gray) {
        for (size_t i = 0; i < count; i++) {
            image->pixels[i] = palette[image->pixels[i] * size_t{BmpFormat::kPaletteEntryBytes}];
        }
        return true;
    }
    CPixelImage colour(image->width, image->height, ImageType::RGB24);
    for (size_t i = 0; i < count; i++) {
        const unsigned char* entry =
            &palette[image->pixels[i] * size_t{BmpFormat::kPaletteEntryBytes}];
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
    const long long masksEnd = BmpFormat::kMasksOffset + kBmpMaskCount * 4;
    unsigned char maskBytes[kBmpMaskCount * 4];
    if (header.dataOffset <
            std::max<long long>(masksEnd, BmpFormat::kFileHeaderBytes + header.infoHeaderBytes) ||
        !ReadAt(file, BmpFormat::kMasksOffset, maskBytes, sizeof(maskBytes))) {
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

bool LoadBmp(FILE* file, CPixelImage* image, std::string* reason) {
    BmpHeader header;
    if (!ReadBmpHeader(file, &header)) {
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
    const bool bitFields =
        header.bitCount == 32 && (header.compression == BmpFormat::kBitFields ||
                                  header.compression == BmpFormat::kAlphaBitFields);
    if (header.compression != BmpFormat::kUncompressed && !bitFields) {
        *reason = "compressed BMP (only uncompressed and 32-bit bit-field files are read)";
        return false;
    }
    if (header.infoHeaderBytes < BmpFormat::kMinInfoHeaderBytes ||
        header.dataOffset < BmpFormat::kFileHeaderBytes + header.infoHeaderBytes) {
        *reason = kBmpUnsupported;
        return false;
    }
    if (bitFields) return LoadBmpBitFields(file, header, image, reason);

    std::vector<unsigned char> palette;
    if (header.bitCount == 8 && !ReadBmpPalette(file, header, &palette, reason)) {
        return false;
    }
    if (!ImageFileReaders::ReadBMP(file, image) || image->pixels == nullptr) {
        image->FreePixels();
        *reason = TruncatedReason(file, "BMP", BmpBytesNeeded(header));
        if (reason->empty()) *reason = kBmpUnsupported;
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

bool LoadPnm(FILE* file, CPixelImage* image, std::string* reason) {
    const char* const unsupported =
        "not a PGM/PPM file the reader supports (binary P5/P6, maximum 255)";
    long long width = 0;
    long long height = 0;
    // The size as the header gives it, so that a picture too large is called so rather than
    // unreadable (the system reader refuses both alike).
    if (ImageFileReaders::ReadPnmSize(file, &width, &height) && width > 0 && height > 0 &&
        !SizeWithinBounds(width, height)) {
        *reason = TooLarge(width, height);
        return false;
    }
    if (!ImageFileReaders::ReadPNM(file, image) || image->pixels == nullptr) {
        image->FreePixels();
        *reason = width > 0 && height > 0
                      ? TruncatedReason(file, "PGM/PPM", PnmBytesNeeded(file, width, height))
                      : std::string();
        if (reason->empty()) *reason = unsupported;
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

// Reads the open file from its start with a codec of this build; a format whose library the
// build lacks is refused with a reason that says so.
bool ReadWithCodec(bool built, const char* name,
                   bool (*read)(FILE* file, CPixelImage* image, std::string* reason), FILE* file,
                   CPixelImage* image, std::string* reason) {
    if (!built) {
        *reason = std::string(name) + " pictures are not read by this build";
        return false;
    }
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        *reason = "read error";
        return false;
    }
    return read(file, image, reason);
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
    return BmpWriter::Write(file, image, BmpWriter::Format());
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

}  // namespace

bool HasPng() {
#ifdef HARRISSIFT_PICTURE_PNG
    return true;
#else
    return false;
#endif
}

bool HasJpeg() {
#ifdef HARRISSIFT_PICTURE_JPEG
    return true;
#else
    return false;
#endif
}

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
    const FileHandle file = OpenPicture(fileName, &start, reason);
    if (!file) {
        image->FreePixels();
        return false;
    }
    bool loaded = false;
    switch (Recognise(start)) {
        case InputFormat::PNG:
            loaded =
                ReadWithCodec(HasPng(), "PNG", &PictureCodecs::ReadPng, file.get(), image, reason);
            break;
        case InputFormat::JPEG:
            loaded = ReadWithCodec(HasJpeg(), "JPEG", &PictureCodecs::ReadJpeg, file.get(), image,
                                   reason);
            break;
        case InputFormat::BMP:
            loaded = LoadBmp(file.get(), image, reason);
            break;
        case InputFormat::PNM:
            loaded = LoadPnm(file.get(), image, reason);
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
    if (format == OutputFormat::PNG && !HasPng()) {
        *reason = "PNG pictures are not written by this build";
        return false;
    }
    // Written under a temporary name and renamed over fileName once complete, so what stood
    // there stays untouched until then, and for good when the write fails.
    CAtomicFile output(fileName);
    FILE* file = output.Create() ? std::fopen(output.Path().c_str(), "wb") : nullptr;
    if (file == nullptr) {
        *reason = ErrnoText();
        return false;
    }
    bool written = false;
    std::string writeError;
    if (format == OutputFormat::PNG) {
        written = PictureCodecs::WritePng(file, image, &writeError);
    } else {
        written = format == OutputFormat::BMP ? WriteBmp(file, image) : WritePpm(file, image);
        if (!written) writeError = "write error: " + ErrnoText();
    }
    if (std::fclose(file) != 0 && written) {
        written = false;
        writeError = "write error: " + ErrnoText();
    }
    if (written && !output.Commit()) {
        written = false;
        writeError = "write error: " + ErrnoText();
    }
    if (!written) {
        *reason = writeError;
        return false;
    }
    return true;
}

}  // namespace PictureFiles
