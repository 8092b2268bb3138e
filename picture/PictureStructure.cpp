#include "picture/PictureStructure.h"

// Both walks read the file front to back through one fixed buffer. Their reasons are the
// texts the Linux readers (libpng, libjpeg) give for the same faults, so that a broken file
// is called the same on every platform:
//
//   PNG   signature | IHDR | ... | IDAT ... IDAT | (walk ends here) ... | IEND
//         every chunk: length (4, big-endian, < 2^31) | type (4) | data | CRC-32 of type+data
//
//   JPEG  FF D8 | FF m, length (2, big-endian, counts itself), data | ... |
//         FF DA (scan header) entropy-coded bytes (FF 00 a data byte, FF D0..D7 restarts) | ...
//         | FF D9
//
// libpng stops reading once the image data has ended, so a file cut after its last IDAT chunk
// is read there too, and is accepted here.

#include "picture/PictureCodecs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace PictureStructure {
namespace {

// Bytes read from the file at a time.
constexpr size_t kBufferBytes = 64 * 1024;

// Reads the file front to back through a buffer of its own.
class CByteReader {
public:
    explicit CByteReader(std::FILE* source) : file(source) {}

    // The next byte, or -1 at the end of the file (or on a read error).
    int Next() {
        if (at == filled && !Fill()) return -1;
        return buffer[at++];
    }

    // Reads count bytes into bytes; false when the file ends before.
    bool Read(unsigned char* bytes, size_t count) {
        while (count > 0) {
            if (at == filled && !Fill()) return false;
            const size_t take = std::min(count, filled - at);
            std::memcpy(bytes, buffer + at, take);
            at += take;
            bytes += take;
            count -= take;
        }
        return true;
    }

    // Passes over count bytes, handing each stretch to visit (bytes, length) when given;
    // false when the file ends before.
    template <typename Visit>
    bool Pass(unsigned long long count, Visit visit) {
        while (count > 0) {
            if (at == filled && !Fill()) return false;
            const size_t take =
                static_cast<size_t>(std::min<unsigned long long>(count, filled - at));
            visit(buffer + at, take);
            at += take;
            count -= take;
        }
        return true;
    }

    // True when the file has no byte left.
    bool AtEnd() { return at == filled && !Fill(); }

private:
    bool Fill() {
        at = 0;
        filled = std::fread(buffer, 1, sizeof(buffer), file);
        return filled > 0;
    }

    std::FILE* file;
    unsigned char buffer[kBufferBytes];
    size_t at = 0;
    size_t filled = 0;
};

uint32_t BigEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The CRC-32 of PNG chunks (ISO 3309, reflected polynomial 0xEDB88320), a table of the 256
// byte values built once.
class CCrc32 {
public:
    CCrc32() {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) c = (c & 1u) != 0 ? kPolynomial ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    uint32_t Update(uint32_t crc, const unsigned char* bytes, size_t count) const {
        uint32_t c = crc ^ 0xFFFFFFFFu;
        for (size_t i = 0; i < count; i++) c = table[(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
        return c ^ 0xFFFFFFFFu;
    }

private:
    static constexpr uint32_t kPolynomial = 0xEDB88320u;
    uint32_t table[256];
};

constexpr size_t kPngSignatureBytes = 8;
constexpr uint32_t kPngMaxChunkLength = 0x7FFFFFFFu;
constexpr uint32_t kPngHeaderLength = 13;
// An upper-case first letter of a chunk type marks a critical chunk.
constexpr unsigned char kPngAncillaryBit = 0x20;

std::string InvalidPng(const std::string& what) { return "invalid PNG file: " + what; }

bool IsType(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// A chunk type as libpng names it in its reasons: a byte that is no letter as [XX] in hex.
std::string ChunkName(const unsigned char* type) {
    std::string name;
    for (int i = 0; i < 4; i++) {
        const unsigned char c = type[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            name.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "[%02X]", static_cast<unsigned>(c));
            name += hex;
        }
    }
    return name;
}

// A chunk type is four ASCII letters.
bool IsChunkType(const unsigned char* type) {
    for (int i = 0; i < 4; i++) {
        const unsigned char c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

constexpr unsigned char kPngSignature[kPngSignatureBytes] = {0x89, 'P',  'N',  'G',
                                                             '\r', '\n', 0x1A, '\n'};

}  // namespace

bool CheckPng(std::FILE* file, PngLayout* layout, std::string* reason) {
    static const CCrc32 crc32;
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        *reason = InvalidPng("Read Error");
        return false;
    }
    CByteReader reader(file);
    unsigned char signature[kPngSignatureBytes];
    if (!reader.Read(signature, sizeof(signature))) {
        *reason = InvalidPng("Read Error");
        return false;
    }
    if (std::memcmp(signature, kPngSignature, sizeof(signature)) != 0) {
        *reason = InvalidPng("Not a PNG file");
        return false;
    }
    bool headerSeen = false;
    bool imageDataSeen = false;
    for (;;) {
        unsigned char head[8];
        if (!reader.Read(head, sizeof(head))) {
            // The image data was complete before (libpng has stopped reading there).
            if (imageDataSeen && reader.AtEnd()) return true;
            *reason = InvalidPng("Read Error");
            return false;
        }
        const uint32_t length = BigEndian32(head);
        const unsigned char* type = head + 4;
        if (length > kPngMaxChunkLength) {
            *reason = InvalidPng("PNG unsigned integer out of range");
            return false;
        }
        if (!IsChunkType(type)) {
            *reason = InvalidPng(ChunkName(type) + ": invalid chunk type");
            return false;
        }
        if (imageDataSeen && !IsType(type, "IDAT")) return true;
        const std::string name(reinterpret_cast<const char*>(type), 4);
        const bool critical = (type[0] & kPngAncillaryBit) == 0;
        if (!headerSeen && !IsType(type, "IHDR") && !critical) {
            *reason = InvalidPng("Missing IHDR before " + name);
            return false;
        }
        unsigned char header[kPngHeaderLength];
        size_t headerBytes = 0;
        uint32_t crc = crc32.Update(0, type, 4);
        const bool read = reader.Pass(length, [&](const unsigned char* bytes, size_t count) {
            if (!critical) return;
            crc = crc32.Update(crc, bytes, count);
            if (IsType(type, "IHDR") && headerBytes + count <= sizeof(header)) {
                std::memcpy(header + headerBytes, bytes, count);
                headerBytes += count;
            }
        });
        unsigned char stored[4];
        if (!read || !reader.Read(stored, sizeof(stored))) {
            *reason = InvalidPng("Read Error");
            return false;
        }
        if (critical && BigEndian32(stored) != crc) {
            *reason = InvalidPng(name + ": CRC error");
            return false;
        }
        if (!headerSeen) {
            if (!IsType(type, "IHDR")) {
                *reason = InvalidPng("Missing IHDR before " + name);
                return false;
            }
            if (length != kPngHeaderLength || headerBytes != kPngHeaderLength) {
                *reason = InvalidPng("IHDR: invalid");
                return false;
            }
            headerSeen = true;
            layout->width = BigEndian32(header);
            layout->height = BigEndian32(header + 4);
            layout->bitDepth = header[8];
            layout->colourType = header[9];
            if (!PictureCodecs::SizeWithinBounds(layout->width, layout->height)) {
                *reason = PictureCodecs::TooLarge(layout->width, layout->height);
                return false;
            }
        } else if (IsType(type, "tRNS")) {
            layout->transparency = true;
        } else if (IsType(type, "IDAT")) {
            imageDataSeen = true;
        } else if (IsType(type, "IEND")) {
            // An end before any image data: the decoder has nothing to read.
            *reason = InvalidPng("Not enough image data");
            return false;
        }
    }
}

namespace {

constexpr int kJpegMarkerStart = 0xFF;
constexpr int kJpegStartOfImage = 0xD8;
constexpr int kJpegEndOfImage = 0xD9;
constexpr int kJpegStartOfScan = 0xDA;
constexpr int kJpegFirstRestart = 0xD0;
constexpr int kJpegLastRestart = 0xD7;
constexpr int kJpegTemporary = 0x01;
// Frame headers SOF0..SOF15 lie in 0xC0..0xCF, except DHT (0xC4), JPG (0xC8) and DAC (0xCC).
constexpr int kJpegFirstFrame = 0xC0;
constexpr int kJpegLastFrame = 0xCF;
constexpr int kJpegHuffmanTables = 0xC4;
constexpr int kJpegExtension = 0xC8;
constexpr int kJpegArithmeticConditioning = 0xCC;
// Frame header: precision (1), height (2), width (2), component count (1).
constexpr size_t kJpegFrameFieldBytes = 6;

const char* const kJpegPrematureEnd = "Premature end of JPEG file";

std::string InvalidJpeg(const std::string& what) { return "invalid JPEG file: " + what; }

bool IsFrameHeader(int marker) {
    return marker >= kJpegFirstFrame && marker <= kJpegLastFrame && marker != kJpegHuffmanTables &&
           marker != kJpegExtension && marker != kJpegArithmeticConditioning;
}

bool IsStandalone(int marker) {
    return marker == kJpegTemporary || (marker >= kJpegFirstRestart && marker <= kJpegLastRestart);
}

// Reads the next marker as libjpeg does: fill bytes 0xFF before it are allowed, anything else
// before it is corrupt data. -1 at the end of the file.
int NextMarker(CByteReader* reader, bool* corrupt, unsigned long* discarded) {
    *corrupt = false;
    *discarded = 0;
    int byte = reader->Next();
    for (;;) {
        while (byte >= 0 && byte != kJpegMarkerStart) {
            ++*discarded;
            byte = reader->Next();
        }
        if (byte < 0) return -1;
        do {
            byte = reader->Next();
        } while (byte == kJpegMarkerStart);
        if (byte < 0) return -1;
        if (byte != 0) break;
        // FF 00 is no marker: both bytes are discarded.
        *discarded += 2;
        byte = reader->Next();
    }
    *corrupt = *discarded > 0;
    return byte;
}

// Passes over a scan's entropy-coded bytes up to the marker that ends them. -1 at the end of
// the file.
int EndOfScan(CByteReader* reader) {
    int byte = reader->Next();
    for (;;) {
        while (byte >= 0 && byte != kJpegMarkerStart) byte = reader->Next();
        if (byte < 0) return -1;
        do {
            byte = reader->Next();
        } while (byte == kJpegMarkerStart);
        if (byte < 0) return -1;
        if (byte != 0 && (byte < kJpegFirstRestart || byte > kJpegLastRestart)) return byte;
        byte = reader->Next();
    }
}

}  // namespace

bool CheckJpeg(std::FILE* file, JpegLayout* layout, std::string* reason) {
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        *reason = InvalidJpeg(kJpegPrematureEnd);
        return false;
    }
    CByteReader reader(file);
    if (reader.Next() != kJpegMarkerStart || reader.Next() != kJpegStartOfImage) {
        *reason = InvalidJpeg("Not a JPEG file");
        return false;
    }
    bool frameSeen = false;
    int scans = 0;
    int marker = -2;  // not read yet
    for (;;) {
        if (marker == -2) {
            bool corrupt = false;
            unsigned long discarded = 0;
            marker = NextMarker(&reader, &corrupt, &discarded);
            if (marker >= 0 && corrupt) {
                char text[96];
                std::snprintf(text, sizeof(text),
                              "Corrupt JPEG data: %lu extraneous bytes before marker 0x%02x",
                              discarded, static_cast<unsigned>(marker));
                *reason = InvalidJpeg(text);
                return false;
            }
        }
        if (marker < 0) {
            *reason = InvalidJpeg(kJpegPrematureEnd);
            return false;
        }
        const int current = marker;
        marker = -2;
        if (current == kJpegEndOfImage) {
            if (scans == 0) {
                *reason = InvalidJpeg("JPEG datastream contains no image");
                return false;
            }
            return true;
        }
        if (IsStandalone(current)) continue;
        unsigned char lengthBytes[2];
        if (!reader.Read(lengthBytes, sizeof(lengthBytes))) {
            *reason = InvalidJpeg(kJpegPrematureEnd);
            return false;
        }
        const unsigned length = static_cast<unsigned>(lengthBytes[0]) << 8 | lengthBytes[1];
        if (length < sizeof(lengthBytes)) {
            *reason = InvalidJpeg("Bogus marker length");
            return false;
        }
        unsigned long long remaining = length - sizeof(lengthBytes);
        if (IsFrameHeader(current)) {
            if (frameSeen) {
                *reason = InvalidJpeg("Invalid JPEG file structure: two SOF markers");
                return false;
            }
            unsigned char fields[kJpegFrameFieldBytes];
            if (remaining < sizeof(fields)) {
                *reason = InvalidJpeg("Bogus marker length");
                return false;
            }
            if (!reader.Read(fields, sizeof(fields))) {
                *reason = InvalidJpeg(kJpegPrematureEnd);
                return false;
            }
            remaining -= sizeof(fields);
            frameSeen = true;
            layout->height = static_cast<uint32_t>(fields[1]) << 8 | fields[2];
            layout->width = static_cast<uint32_t>(fields[3]) << 8 | fields[4];
            layout->components = fields[5];
            if (layout->width == 0 || layout->height == 0 || layout->components == 0) {
                *reason = InvalidJpeg("Empty JPEG image (DNL not supported)");
                return false;
            }
            if (!PictureCodecs::SizeWithinBounds(layout->width, layout->height)) {
                *reason = PictureCodecs::TooLarge(layout->width, layout->height);
                return false;
            }
        }
        if (current == kJpegStartOfScan) {
            if (!frameSeen) {
                *reason = InvalidJpeg("Invalid JPEG file structure: SOS before SOF");
                return false;
            }
            if (++scans > kMaxJpegScans) {
                *reason = InvalidJpeg("more than " + std::to_string(kMaxJpegScans) +
                                      " scans in a progressive file");
                return false;
            }
        }
        if (!reader.Pass(remaining, [](const unsigned char*, size_t) {})) {
            *reason = InvalidJpeg(kJpegPrematureEnd);
            return false;
        }
        if (current == kJpegStartOfScan) marker = EndOfScan(&reader);
    }
}

}  // namespace PictureStructure
