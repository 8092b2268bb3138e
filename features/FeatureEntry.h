#pragma once

#include "features/DynamicArray.h"
#include "numerics/Vector.h"

#include <iosfwd>

// A feature record: image position, orientation, level scale and a float descriptor.
//
// File record (one per call, at the stream's current position, little-endian on every host,
// IEEE 754 single-precision floats, no padding):
//
//   int32 dimension | dimension x float descriptor | point x, y | point3d x, y, z | angle | scale
//
// 32 + 4 x dimension bytes (544 for a 128-value descriptor). The compact record leaves out the
// three point3d floats (20 + 4 x dimension bytes); it is only read, never written.
class CFeatureEntry : public CDynamicArrayElement {
public:
    // Largest descriptor dimension a record may declare. Real descriptors have 128 values; the
    // bound only keeps a corrupt record from making the reader allocate gigabytes.
    static constexpr int kMaxDimension = 1 << 20;

    // dimension uninitialised descriptor values (none, descriptor null, for 0 or less),
    // point (x, y) in full-image pixels, angle in degrees, scale of the image level.
    // deleteWithArray starts true.
    CFeatureEntry(int dimension, float x, float y, float angle, float scale, const Vec3f& point3d);
    // Deep copy of the values and the descriptor; deleteWithArray is true whatever other's is.
    CFeatureEntry(const CFeatureEntry& other);
    CFeatureEntry& operator=(const CFeatureEntry&) = delete;
    // Frees the descriptor.
    ~CFeatureEntry() override;

    float Distance(const CDynamicArrayElement* other) const override = 0;

    // Reads one compact record (without point3d, which stays as it is) from an open binary
    // stream. False at the first short read: dimension and descriptor (and possibly angle)
    // keep what was read so far, point is unchanged. A dimension below 0 or above
    // kMaxDimension is refused before anything is allocated; the entry is then unchanged.
    virtual bool ReadFromFileCompact(std::istream& file);
    // Reads one full record, with the same failure rules; point3d is set only on success.
    virtual bool ReadFromFile(std::istream& file);
    // Writes one full record; false at the first write that does not complete.
    virtual bool WriteToFile(std::ostream& file) const;
    // Bytes written by WriteToFile: 32 + 4 x dimension.
    virtual int GetSize() const;
    // Kind of feature (0 for SIFT).
    virtual int GetType() const = 0;
    // New independent copy, owned by the caller.
    virtual CFeatureEntry* Clone() const = 0;

    int dimension;      // number of descriptor values
    float* descriptor;  // dimension values, owned (or the derived class's storage, see below);
                        // null when dimension is 0
    Vec2f point;        // position in full-image pixels, x to the right, y downward
    Vec3f point3d;      // carried along; the feature calculation sets (0, 0, 0)
    float angle;        // orientation in degrees, 0 to 360 for computed features
    float scale;        // size of the image level the feature was found on, 1 = full image

protected:
    // The same entries with the descriptor in storage of capacity values that the derived
    // class holds (not freed here), when dimension (other's) fits; otherwise allocated. A record
    // read later that declares another dimension gets a descriptor of its own.
    CFeatureEntry(int dimension, float* storage, int capacity, float x, float y, float angle,
                  float scale, const Vec3f& point3d);
    CFeatureEntry(const CFeatureEntry& other, float* storage, int capacity);

private:
    bool ReadRecord(std::istream& file, bool withPoint3d);

    bool ownsDescriptor;  // false while descriptor is the derived class's storage
};
