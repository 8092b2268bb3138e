/*
 * Decodes the fixed-position fields of a BMP header from raw bytes. ParseHeader picks each field
 * by its offset from the file's start, and the readers assemble it byte by byte, so neither the
 * host's byte order nor the alignment of the buffer matters.
 */
#include "image/BmpFormat.h"

#include <cstring>

namespace BmpFormat {
namespace {

constexpr int kReserved1Offset = 6;
constexpr int kReserved2Offset = 8;
constexpr int kDataOffsetOffset = 10;
constexpr int kInfoSizeOffset = 14;
constexpr int kWidthOffset = 18;
constexpr int kHeightOffset = 22;
constexpr int kBitCountOffset = 28;
constexpr int kCompressionOffset = 30;
constexpr int kColoursUsedOffset = 46;

// Copies the bit pattern instead of converting the value: bytes FE FF FF FF give -2, as a top-down
// height needs.
int32_t ReadI32(const unsigned char* p) {
    const uint32_t u = ReadU32(p);
    int32_t value;
    std::memcpy(&value, &u, sizeof value);
    return value;
}

}  // namespace

unsigned ReadU16(const unsigned char* p) { return unsigned(p[0]) | (unsigned(p[1]) << 8); }

uint32_t ReadU32(const unsigned char* p) {
    // Each byte is widened before its shift; as an int, a top byte of 128 or more would overflow
    // at 24 bits.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void ParseHeader(const unsigned char* bytes, Header* header) {
    header->magic = ReadU16(bytes);
    header->reserved1 = ReadU16(bytes + kReserved1Offset);
    header->reserved2 = ReadU16(bytes + kReserved2Offset);
    header->dataOffset = ReadU32(bytes + kDataOffsetOffset);
    header->infoHeaderBytes = ReadU32(bytes + kInfoSizeOffset);
    header->width = ReadI32(bytes + kWidthOffset);
    header->height = ReadI32(bytes + kHeightOffset);
    header->bitCount = ReadU16(bytes + kBitCountOffset);
    header->compression = ReadU32(bytes + kCompressionOffset);
    header->coloursUsed = ReadU32(bytes + kColoursUsedOffset);
}

}  // namespace BmpFormat
