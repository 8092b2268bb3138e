/*
 * Holds a feature's values and moves them to and from a binary stream. The small helpers turn
 * integers and floats into four little-endian bytes and back, and report short reads or failed
 * writes as false. ReadRecord serves both record layouts, and its field order mirrors that of
 * WriteToFile. The descriptor lives either on the heap or in storage handed in by a derived class;
 * ownsDescriptor, set by the constructors and by ReadRecord, tells the destructor which.
 */
#include "features/FeatureEntry.h"

#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>

namespace {

constexpr int kBytesPerValue = 4;
// dimension, point x, y, point3d x, y, z, angle, scale.
constexpr int kFixedRecordBytes = 8 * kBytesPerValue;

// Little-endian byte order, written out byte by byte so the host's order never matters.
void EncodeU32(uint32_t value, unsigned char* bytes) {
    // The casts keep the low eight bits: 128 becomes the bytes 128, 0, 0, 0.
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

uint32_t DecodeU32(const unsigned char* bytes) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 128 or more
    // would be shifted into the sign bit.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void EncodeFloat(float value, unsigned char* bytes) {
    uint32_t bits;
    // Copies the bit pattern, so NaN payloads and negative zero are stored as they are, and no
    // pointer of another type reads the float.
    std::memcpy(&bits, &value, sizeof bits);
    EncodeU32(bits, bytes);
}

float DecodeFloat(const unsigned char* bytes) {
    const uint32_t bits = DecodeU32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool ReadBytes(std::istream& file, void* bytes, std::streamsize size) {
    file.read(static_cast<char*>(bytes), size);
    // gcount is smaller than size at the end of the stream and 0 when the stream had already
    // failed, so both count as a short read.
    return file.gcount() == size;
}

bool ReadInt(std::istream& file, int* value) {
    unsigned char bytes[kBytesPerValue];
    if (!ReadBytes(file, bytes, kBytesPerValue)) return false;
    const uint32_t bits = DecodeU32(bytes);
    int32_t signedValue;
    // Four bytes of 255 come out as -1, which lets ReadRecord refuse negative dimensions.
    std::memcpy(&signedValue, &bits, sizeof signedValue);
    *value = signedValue;
    return true;
}

bool ReadFloat(std::istream& file, float* value) {
    unsigned char bytes[kBytesPerValue];
    if (!ReadBytes(file, bytes, kBytesPerValue)) return false;
    *value = DecodeFloat(bytes);
    return true;
}

bool WriteBytes(std::ostream& file, const unsigned char* bytes, std::streamsize size) {
    file.write(reinterpret_cast<const char*>(bytes), size);
    // False also after an earlier failure of the stream. True means the stream took the bytes;
    // they may still sit in its buffer.
    return static_cast<bool>(file);
}

bool WriteFloat(std::ostream& file, float value) {
    unsigned char bytes[kBytesPerValue];
    EncodeFloat(value, bytes);
    return WriteBytes(file, bytes, kBytesPerValue);
}

float* AllocateDescriptor(int dimension) { return dimension > 0 ? new float[dimension] : nullptr; }

}  // namespace

CFeatureEntry::CFeatureEntry(int dimension_, float x, float y, float angle_, float scale_,
                             const Vec3f& point3d_)
    : CFeatureEntry(dimension_, nullptr, 0, x, y, angle_, scale_, point3d_) {}

// Uses storage only when the dimension fits: with capacity 128, a dimension of 128 uses it and is
// not owned, while 200 is allocated and owned. ownsDescriptor is declared after descriptor, so the
// comparison sees the final pointer. A null descriptor may count as owned, which is harmless
// because deleting null does nothing.
CFeatureEntry::CFeatureEntry(int dimension_, float* storage, int capacity, float x, float y,
                             float angle_, float scale_, const Vec3f& point3d_)
    : dimension(dimension_ > 0 ? dimension_ : 0),
      descriptor(dimension_ <= 0                                ? nullptr
                 : storage != nullptr && dimension_ <= capacity ? storage
                                                                : AllocateDescriptor(dimension_)),
      point{x, y},
      point3d(point3d_),
      angle(angle_),
      scale(scale_),
      ownsDescriptor(descriptor != storage) {}

// The copy is a new element: its deleteWithArray flag starts set, as for every new element,
// whatever the original's holder decided for the original; hence the base's default
// constructor, not its copy constructor.
CFeatureEntry::CFeatureEntry(const CFeatureEntry& other) : CFeatureEntry(other, nullptr, 0) {}

// NOLINTNEXTLINE(bugprone-copy-constructor-init)
CFeatureEntry::CFeatureEntry(const CFeatureEntry& other, float* storage, int capacity)
    : CDynamicArrayElement(),
      dimension(other.dimension),
      descriptor(other.dimension <= 0 ? nullptr
                 : storage != nullptr && other.dimension <= capacity
                     ? storage
                     : AllocateDescriptor(other.dimension)),
      point(other.point),
      point3d(other.point3d),
      angle(other.angle),
      scale(other.scale),
      ownsDescriptor(descriptor != storage) {
    // The guard keeps memcpy away from the null pointers of an entry without values.
    if (dimension > 0) std::memcpy(descriptor, other.descriptor, sizeof(float) * dimension);
}

CFeatureEntry::~CFeatureEntry() {
    if (ownsDescriptor) delete[] descriptor;
}

bool CFeatureEntry::ReadFromFileCompact(std::istream& file) { return ReadRecord(file, false); }

bool CFeatureEntry::ReadFromFile(std::istream& file) { return ReadRecord(file, true); }

// Replaces the descriptor as soon as the dimension is accepted, but holds back point and point3d
// until the whole record has been read.
bool CFeatureEntry::ReadRecord(std::istream& file, bool withPoint3d) {
    int newDimension;
    if (!ReadInt(file, &newDimension)) return false;
    // Checked before any member changes. The largest accepted dimension, 1048576, needs 4 MiB.
    if (newDimension < 0 || newDimension > kMaxDimension) return false;
    dimension = newDimension;

    // Storage of a derived class is only let go here, even if the new dimension would fit it; from
    // now on the descriptor is owned.
    if (ownsDescriptor) delete[] descriptor;
    // Cleared first, so that if the allocation below throws, the destructor does not free the old
    // block again.
    descriptor = nullptr;
    ownsDescriptor = true;
    if (dimension > 0) {
        // Zeroed, so a record cut short leaves defined values behind.
        descriptor = new float[dimension]();
        const std::streamsize bytes = static_cast<std::streamsize>(dimension) * kBytesPerValue;
        if (!ReadBytes(file, descriptor, bytes)) return false;
        // The floats arrived as little-endian bytes; decode them in place.
        unsigned char* raw = reinterpret_cast<unsigned char*>(descriptor);
        // Decoding in place works because DecodeFloat has read all four bytes of value i before
        // the result overwrites them.
        for (int i = 0; i < dimension; i++) descriptor[i] = DecodeFloat(raw + i * kBytesPerValue);
    }

    Vec2f newPoint;
    if (!ReadFloat(file, &newPoint.x) || !ReadFloat(file, &newPoint.y)) return false;
    // Starts from the present value, which a compact record then assigns back unchanged.
    Vec3f newPoint3d = point3d;
    if (withPoint3d && (!ReadFloat(file, &newPoint3d.x) || !ReadFloat(file, &newPoint3d.y) ||
                        !ReadFloat(file, &newPoint3d.z))) {
        return false;
    }
    // These go straight into the members, so a record that ends before scale leaves the new angle
    // behind.
    if (!ReadFloat(file, &angle) || !ReadFloat(file, &scale)) return false;
    point = newPoint;
    point3d = newPoint3d;
    return true;
}

bool CFeatureEntry::WriteToFile(std::ostream& file) const {
    unsigned char bytes[kBytesPerValue];
    EncodeU32(static_cast<uint32_t>(dimension), bytes);
    if (!WriteBytes(file, bytes, kBytesPerValue)) return false;
    if (dimension > 0) {
        const size_t size = static_cast<size_t>(dimension) * kBytesPerValue;
        // Encoded into one buffer so that the descriptor goes out in a single write, with the
        // entry itself left untouched.
        std::unique_ptr<unsigned char[]> encoded(new unsigned char[size]);
        for (int i = 0; i < dimension; i++)
            EncodeFloat(descriptor[i], &encoded[i * kBytesPerValue]);
        if (!WriteBytes(file, encoded.get(), static_cast<std::streamsize>(size))) return false;
    }
    // The chain stops at the first failed write; its order has to stay that of ReadRecord.
    return WriteFloat(file, point.x) && WriteFloat(file, point.y) && WriteFloat(file, point3d.x) &&
           WriteFloat(file, point3d.y) && WriteFloat(file, point3d.z) && WriteFloat(file, angle) &&
           WriteFloat(file, scale);
}

// Must change together with WriteToFile. It counts the full layout, whichever kind of record the
// entry was read from.
int CFeatureEntry::GetSize() const { return kFixedRecordBytes + kBytesPerValue * dimension; }
