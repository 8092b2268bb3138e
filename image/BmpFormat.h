#pragma once

#include <cstdint>

// The layout of a BMP file's headers and the one parser of them, used by CPixelImage's reader
// and by the picture library's loader (which reads the palette and bit-field forms as well).
// A file starts with a 14-byte file header ("BM", the file size, two reserved 16-bit fields,
// the offset of the pixel data) and an information header of at least 40 bytes; all values
// are little-endian.
namespace BmpFormat {

constexpr int kHeaderBytes = 54;              // the file header and a 40-byte information header
constexpr int kFileHeaderBytes = 14;          // "BM" up to the data offset
constexpr uint32_t kMinInfoHeaderBytes = 40;  // the fields below lie in the first 40 bytes
constexpr unsigned kMagic = 0x4D42;           // "BM" read as a little-endian 16-bit value
// Compression field values: none, and the two bit-field forms (without and with an alpha
// mask).
constexpr uint32_t kUncompressed = 0;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;
// Colour masks of a bit-field file, red, green, blue, 4 bytes each: inside an information
// header of 52 bytes or more, or right after a 40-byte one; both put them at the same place.
constexpr int kMasksOffset = 54;
constexpr int kPaletteEntryBytes = 4;  // blue, green, red, unused
constexpr int kMaxPaletteEntries = 256;
constexpr int kRowAlignment = 4;  // every row is padded to a multiple of 4 bytes

// The header fields, as the file holds them.
struct Header {
    unsigned magic = 0;
    unsigned reserved1 = 0;
    unsigned reserved2 = 0;
    uint32_t dataOffset = 0;  // where the pixel data start, from the file's start
    uint32_t infoHeaderBytes = 0;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows stored top-down
    unsigned bitCount = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;  // palette entries; 0: as many as the bit count can index
};

// Decodes the kHeaderBytes bytes at bytes into *header. Nothing is checked: the readers apply
// their own rules to the fields.
void ParseHeader(const unsigned char* bytes, Header* header);

// Little-endian values at p.
unsigned ReadU16(const unsigned char* p);
uint32_t ReadU32(const unsigned char* p);

}  // namespace BmpFormat
