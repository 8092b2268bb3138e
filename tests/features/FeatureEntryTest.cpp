/*
 * Checks the binary record of a SIFT feature entry, the comparison of two entries, and the
 * lifetime of entries and their descriptors. Expected records are built by hand from little-endian
 * integers and floats, so writer and reader are tested against fixed bytes as well as against each
 * other. A record is the dimension, the descriptor, the 2D point, the 3D point, the angle and the
 * scale; with 128 values that makes 4 + 512 + 8 + 12 + 4 + 4 = 544 bytes. The parameterised suites
 * cut or spoil such records at chosen offsets, and a size-limited stream buffer makes writing fail
 * part-way.
 */
#include "features/FeatureEntry.h"
#include "features/SIFTFeatureEntry.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <climits>
#include <gtest/gtest.h>

namespace {

// Test names from the table rows.
struct RowName {
    // Accepts any row type with a name member. GoogleTest makes the result part of the test name,
    // so names must be unique within a table and hold only letters, digits and underscores.
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 differ, while a NaN
// equals an identical NaN.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Shifting instead of copying memory gives the same bytes on a host of any byte order: 128 becomes
// 80 00 00 00 in hex.
std::string LittleEndian(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string LittleEndianFloat(float value) { return LittleEndian(Bits(value)); }

// A SIFT entry with random descriptor, position and angle (fixed seed).
void FillRandomly(CSIFTFeatureEntry* entry, unsigned seed) {
    // Writes the descriptor and point3d; the 2D point, angle and scale keep their constructor
    // values, and the short read test relies on that when it expects an angle of 13.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int i = 0; i < entry->dimension; i++) entry->descriptor[i] = value(rng);
    // Values inside braces are evaluated left to right, so x, y and z take the random numbers in a
    // fixed order.
    entry->point3d = Vec3f{value(rng), value(rng), value(rng)};
}

// The dimension is asserted first because it bounds the loop over both descriptors. A failed
// ASSERT leaves this helper but not the calling test. The deleteWithArray flag is not compared.
void ExpectSameMembers(const CFeatureEntry& actual, const CFeatureEntry& expected) {
    ASSERT_EQ(actual.dimension, expected.dimension);
    for (int i = 0; i < expected.dimension; i++) {
        ASSERT_EQ(Bits(actual.descriptor[i]), Bits(expected.descriptor[i])) << "value " << i;
    }
    EXPECT_EQ(Bits(actual.point.x), Bits(expected.point.x));
    EXPECT_EQ(Bits(actual.point.y), Bits(expected.point.y));
    EXPECT_EQ(Bits(actual.point3d.x), Bits(expected.point3d.x));
    EXPECT_EQ(Bits(actual.point3d.y), Bits(expected.point3d.y));
    EXPECT_EQ(Bits(actual.point3d.z), Bits(expected.point3d.z));
    EXPECT_EQ(Bits(actual.angle), Bits(expected.angle));
    EXPECT_EQ(Bits(actual.scale), Bits(expected.scale));
}

// Output buffer that accepts only the first `room` bytes, like a full disk.
class CLimitedBuffer : public std::streambuf {
public:
    explicit CLimitedBuffer(std::streamsize capacityBytes) : room(capacityBytes) {}
    std::string written;

protected:
    // Takes what still fits and reports the short count, which makes ostream::write set badbit.
    // With room for 10 bytes, a write of 16 stores 10 and returns 10; the next write stores
    // nothing.
    std::streamsize xsputn(const char* bytes, std::streamsize size) override {
        const std::streamsize taken = size < room ? size : room;
        written.append(bytes, static_cast<size_t>(taken));
        room -= taken;
        return taken;
    }
    // Single characters arrive here, since the buffer has no put area. They go through xsputn so
    // that both paths draw on the same room. An eof argument carries no byte to store and counts
    // as success.
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char byte = traits_type::to_char_type(ch);
        return xsputn(&byte, 1) == 1 ? ch : traits_type::eof();
    }

private:
    std::streamsize room;
};

TEST(FeatureEntryTest, SIFTEntryConstruction) {
    CSIFTFeatureEntry entry(12.5f, 7.25f, 90.0f, 0.75f);
    EXPECT_EQ(entry.dimension, 128);
    EXPECT_NE(entry.descriptor, nullptr);
    EXPECT_EQ(entry.point.x, 12.5f);
    EXPECT_EQ(entry.point.y, 7.25f);
    EXPECT_EQ(entry.angle, 90.0f);
    EXPECT_EQ(entry.scale, 0.75f);
    EXPECT_EQ(entry.point3d.x, 0.0f);
    EXPECT_EQ(entry.point3d.y, 0.0f);
    EXPECT_EQ(entry.point3d.z, 0.0f);
    EXPECT_TRUE(entry.deleteWithArray);
    EXPECT_EQ(entry.GetType(), 0);
    // The size is that of the full record: 4 for the dimension, 128 * 4 for the descriptor and 7 *
    // 4 for the other floats.
    EXPECT_EQ(entry.GetSize(), 544);
}

TEST(FeatureEntryTest, RecordLayoutIsLittleEndian) {
    CSIFTFeatureEntry entry(1.5f, -2.0f, 33.0f, 0.5625f);
    // Each value differs from the others, so a swapped or skipped descriptor value changes the
    // bytes.
    for (int i = 0; i < 128; i++) entry.descriptor[i] = static_cast<float>(i) / 128.0f;
    entry.point3d = Vec3f{4.0f, 5.0f, 6.0f};
    std::ostringstream file;
    ASSERT_TRUE(entry.WriteToFile(file));
    const std::string bytes = file.str();
    ASSERT_EQ(bytes.size(), 544u);

    std::string expected = LittleEndian(128);
    for (int i = 0; i < 128; i++) expected += LittleEndianFloat(static_cast<float>(i) / 128.0f);
    // In record order: point x and y, point3d x, y and z, angle, scale.
    for (float value : {1.5f, -2.0f, 4.0f, 5.0f, 6.0f, 33.0f, 0.5625f}) {
        expected += LittleEndianFloat(value);
    }
    EXPECT_EQ(bytes, expected);
}

TEST(FeatureEntryTest, ConsecutiveRecordsReadBackExactly) {
    CSIFTFeatureEntry first(100.25f, 3.0f, 359.5f, 1.0f);
    CSIFTFeatureEntry second(-7.0f, 1e-3f, 0.0f, 0.421875f);
    FillRandomly(&first, 42);
    FillRandomly(&second, 43);
    // Both records share one stream, so the second reads correctly only if the first read consumes
    // exactly 544 bytes.
    std::stringstream file;
    ASSERT_TRUE(first.WriteToFile(file));
    ASSERT_TRUE(second.WriteToFile(file));
    EXPECT_EQ(file.str().size(), 2u * 544u);

    CSIFTFeatureEntry readFirst(0.0f, 0.0f, 0.0f, 0.0f);
    CSIFTFeatureEntry readSecond(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(readFirst.ReadFromFile(file));
    ASSERT_TRUE(readSecond.ReadFromFile(file));
    ExpectSameMembers(readFirst, first);
    ExpectSameMembers(readSecond, second);

    // The stream is used up, so not even a dimension can be read.
    CSIFTFeatureEntry beyond(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(beyond.ReadFromFile(file));
}

TEST(FeatureEntryTest, CompactRecordLeavesPoint3dAlone) {
    std::string bytes = LittleEndian(3);
    // The first three floats are the descriptor, followed by the point (10, 20), the angle 45 and
    // the scale 0.75.
    for (float value : {0.25f, 0.5f, 0.75f, 10.0f, 20.0f, 45.0f, 0.75f}) {
        bytes += LittleEndianFloat(value);
    }
    // The fixed part is 20 bytes: dimension 4, point 8, angle 4 and scale 4. A full record has 32,
    // the difference being the three point3d floats.
    ASSERT_EQ(bytes.size(), 20u + 4u * 3u);
    std::istringstream file(bytes);
    CSIFTFeatureEntry entry(1.0f, 2.0f, 3.0f, 4.0f);
    entry.point3d = Vec3f{7.0f, 8.0f, 9.0f};
    ASSERT_TRUE(entry.ReadFromFileCompact(file));
    ASSERT_EQ(entry.dimension, 3);
    EXPECT_EQ(entry.descriptor[0], 0.25f);
    EXPECT_EQ(entry.descriptor[1], 0.5f);
    EXPECT_EQ(entry.descriptor[2], 0.75f);
    EXPECT_EQ(entry.point.x, 10.0f);
    EXPECT_EQ(entry.point.y, 20.0f);
    EXPECT_EQ(entry.angle, 45.0f);
    EXPECT_EQ(entry.scale, 0.75f);
    EXPECT_EQ(entry.point3d.x, 7.0f);
    EXPECT_EQ(entry.point3d.y, 8.0f);
    EXPECT_EQ(entry.point3d.z, 9.0f);
    // GetSize counts point3d even after a compact read: 44 bytes here, though only 32 were read.
    EXPECT_EQ(entry.GetSize(), 32 + 4 * 3);
}

TEST(FeatureEntryTest, EmptyDescriptorRoundTrip) {
    CSIFTFeatureEntry source(5.0f, 6.0f, 7.0f, 1.0f);
    // With no descriptor values the record shrinks to its 32 fixed bytes.
    std::string bytes = LittleEndian(0);
    for (float value : {5.0f, 6.0f, 1.0f, 2.0f, 3.0f, 7.0f, 1.0f})
        bytes += LittleEndianFloat(value);
    std::istringstream file(bytes);
    ASSERT_TRUE(source.ReadFromFile(file));
    EXPECT_EQ(source.dimension, 0);
    EXPECT_EQ(source.descriptor, nullptr);
    EXPECT_EQ(source.point3d.z, 3.0f);
    std::ostringstream out;
    // The descriptor is null at this point, so writing must manage without it and still give back
    // the same bytes.
    ASSERT_TRUE(source.WriteToFile(out));
    EXPECT_EQ(out.str(), bytes);
    EXPECT_EQ(source.GetSize(), 32);
}

struct ShortReadCase {
    const char* name;
    size_t bytesAvailable;  // of a 544-byte record, or a 532-byte compact one
    // True if the cut leaves all four dimension bytes. It serves as a check on the table itself.
    bool dimensionRead;
    bool angleRead;
    bool compact = false;
};

// The record of source without the three point3d floats.
std::string CompactRecord(const std::string& full, int dimension) {
    // For 128 values the point ends at byte 4 + 512 + 8 = 524. Leaving out the next 12 bytes turns
    // 544 into 532.
    const size_t pointEnd = 4 + 4 * static_cast<size_t>(dimension) + 8;
    return full.substr(0, pointEnd) + full.substr(pointEnd + 12);
}

class FeatureEntryShortReadTest : public testing::TestWithParam<ShortReadCase> {};

// A record cut short fails; what was read before the cut stays, the point does not change.
TEST_P(FeatureEntryShortReadTest, FailsKeepingPoint) {
    const ShortReadCase& row = GetParam();
    CSIFTFeatureEntry source(11.0f, 12.0f, 13.0f, 0.5f);
    FillRandomly(&source, 7);
    std::ostringstream out;
    ASSERT_TRUE(source.WriteToFile(out));
    const std::string record = row.compact ? CompactRecord(out.str(), 128) : out.str();
    ASSERT_EQ(record.size(), row.compact ? 532u : 544u);
    std::istringstream file(record.substr(0, row.bytesAvailable));

    // These starting values differ from those of the source, so each check below shows whether a
    // member was replaced or kept.
    CSIFTFeatureEntry entry(1.0f, 2.0f, 3.0f, 4.0f);
    entry.point3d = Vec3f{7.0f, 8.0f, 9.0f};
    EXPECT_FALSE(row.compact ? entry.ReadFromFileCompact(file) : entry.ReadFromFile(file));
    EXPECT_EQ(entry.point.x, 1.0f);
    EXPECT_EQ(entry.point.y, 2.0f);
    EXPECT_EQ(entry.point3d.x, 7.0f);
    EXPECT_EQ(entry.point3d.z, 9.0f);
    EXPECT_EQ(entry.dimension, 128);  // the source's dimension is the same
    // The angle is stored as soon as it is read, so it is already the source's 13 when only the
    // scale is missing.
    EXPECT_EQ(entry.angle, row.angleRead ? 13.0f : 3.0f);
    // No row holds a complete scale, so the old one stays in each case.
    EXPECT_EQ(entry.scale, 4.0f);
    EXPECT_NE(entry.descriptor, nullptr);
    EXPECT_EQ(row.dimensionRead, row.bytesAvailable >= 4);
}

// In a full record the items end at bytes 4, 516, 524, 536, 540 and 544; in a compact one at 4,
// 516, 524, 528 and 532. BeforeScale cuts at 4 + 512 + 24 = 540, right after the angle, while
// InsidePoint3d cuts at 534, two bytes before point3d ends.
INSTANTIATE_TEST_SUITE_P(
    Cuts, FeatureEntryShortReadTest,
    testing::Values(ShortReadCase{"Empty", 0, false, false},
                    ShortReadCase{"InsideDimension", 3, false, false},
                    ShortReadCase{"InsideDescriptor", 4 + 200, true, false},
                    ShortReadCase{"InsidePoint", 4 + 512 + 6, true, false},
                    ShortReadCase{"InsidePoint3d", 4 + 512 + 8 + 10, true, false},
                    ShortReadCase{"BeforeScale", 4 + 512 + 24, true, true},
                    ShortReadCase{"InsideScale", 543, true, true},
                    ShortReadCase{"CompactInsideDescriptor", 4 + 100, true, false, true},
                    ShortReadCase{"CompactInsidePoint", 4 + 512 + 5, true, false, true},
                    ShortReadCase{"CompactBeforeScale", 4 + 512 + 12, true, true, true},
                    ShortReadCase{"CompactInsideScale", 531, true, true, true}),
    RowName());

struct BadDimensionCase {
    const char* name;
    int32_t dimension;
};

class FeatureEntryBadDimensionTest : public testing::TestWithParam<BadDimensionCase> {};

// A dimension no descriptor can have is refused before allocating; the entry stays intact.
TEST_P(FeatureEntryBadDimensionTest, IsRefusedLeavingEntryUnchanged) {
    std::string bytes = LittleEndian(static_cast<uint32_t>(GetParam().dimension));
    bytes += std::string(64, '\0');
    CSIFTFeatureEntry entry(1.0f, 2.0f, 3.0f, 4.0f);
    FillRandomly(&entry, 9);
    CSIFTFeatureEntry before(entry);
    // Equal values alone would not reveal a descriptor that was freed and rebuilt, so the address
    // is compared too.
    const float* descriptor = entry.descriptor;
    for (const bool compact : {false, true}) {
        // Each reader gets a new stream, because the refused read has already consumed bytes and
        // set the old one to fail.
        std::istringstream file(bytes);
        EXPECT_FALSE(compact ? entry.ReadFromFileCompact(file) : entry.ReadFromFile(file));
        EXPECT_EQ(entry.descriptor, descriptor);
        ExpectSameMembers(entry, before);
        EXPECT_EQ(entry.GetSize(), 544);
    }
}

// The rows cover negative values, the first value above the bound and both ends of the 32-bit
// range. For 0x40000001 values the byte count is 0x100000004, which cut to 32 bits is just 4; the
// 64 bytes after the dimension would satisfy such a read, so only a check of the dimension itself
// refuses it.
INSTANTIATE_TEST_SUITE_P(
    Dimensions, FeatureEntryBadDimensionTest,
    testing::Values(BadDimensionCase{"MinusOne", -1}, BadDimensionCase{"Minimum", INT32_MIN},
                    BadDimensionCase{"JustAboveBound", CFeatureEntry::kMaxDimension + 1},
                    BadDimensionCase{"Maximum", INT32_MAX},
                    BadDimensionCase{"WrapsByteCount", 0x40000001}),
    RowName());

TEST(FeatureEntryTest, LargestDimensionIsAcceptedButCutShort) {
    std::string bytes = LittleEndian(CFeatureEntry::kMaxDimension);
    // Enough for four floats, so the dimension passes and the read then fails inside the
    // descriptor.
    bytes += std::string(16, '\0');
    std::istringstream file(bytes);
    CSIFTFeatureEntry entry(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_FALSE(entry.ReadFromFile(file));
    EXPECT_EQ(entry.dimension, CFeatureEntry::kMaxDimension);
    EXPECT_EQ(entry.point.x, 1.0f);
    // The allocation matches the dimension: copying reads all of it.
    CSIFTFeatureEntry copy(entry);
    EXPECT_EQ(copy.dimension, CFeatureEntry::kMaxDimension);
    // The stream held only the first four values, so this zero shows that the rest of the
    // descriptor does not stay uninitialised.
    EXPECT_EQ(copy.descriptor[CFeatureEntry::kMaxDimension - 1], 0.0f);
}

struct WriteCutCase {
    const char* name;
    std::streamsize room;
    // A lower bound, since part of the failing item may also have been stored.
    size_t bytesWritten;  // complete items before the failing write
};

class FeatureEntryWriteFailureTest : public testing::TestWithParam<WriteCutCase> {};

// The size written must lie between the complete items and the room. For InsideAngle that is 536
// to 538 bytes: two bytes of the angle may arrive, but nothing after it.
TEST_P(FeatureEntryWriteFailureTest, StopsAtFirstIncompleteWrite) {
    const WriteCutCase& row = GetParam();
    CSIFTFeatureEntry entry(1.0f, 2.0f, 3.0f, 4.0f);
    FillRandomly(&entry, 5);
    CLimitedBuffer buffer(row.room);
    std::ostream file(&buffer);
    EXPECT_FALSE(entry.WriteToFile(file));
    // Nothing follows the failed item.
    EXPECT_LE(buffer.written.size(), static_cast<size_t>(row.room));
    EXPECT_GE(buffer.written.size(), row.bytesWritten);
}

INSTANTIATE_TEST_SUITE_P(Cuts, FeatureEntryWriteFailureTest,
                         testing::Values(WriteCutCase{"NoRoom", 0, 0},
                                         WriteCutCase{"InsideDescriptor", 100, 4},
                                         WriteCutCase{"InsideAngle", 4 + 512 + 20 + 2, 536},
                                         WriteCutCase{"LastByteMissing", 543, 540}),
                         RowName());

// The boundary to LastByteMissing: one byte more room and the same entry is written in full.
TEST(FeatureEntryTest, WriteWithExactRoomSucceeds) {
    CSIFTFeatureEntry entry(1.0f, 2.0f, 3.0f, 4.0f);
    FillRandomly(&entry, 5);
    CLimitedBuffer buffer(544);
    std::ostream file(&buffer);
    EXPECT_TRUE(entry.WriteToFile(file));
    EXPECT_EQ(buffer.written.size(), 544u);
}

TEST(FeatureEntryTest, DistanceToItselfIsOneMinusSquaredLength) {
    CSIFTFeatureEntry entry(0.0f, 0.0f, 0.0f, 1.0f);
    FillRandomly(&entry, 11);
    float squaredLength = 0.0f;
    for (int i = 0; i < 128; i++) squaredLength += entry.descriptor[i] * entry.descriptor[i];
    // Distance is 1 minus the dot product. The exact comparison depends on the loop above adding
    // products in index order in single precision, as another order could round differently.
    EXPECT_EQ(entry.Distance(&entry), 1.0f - squaredLength);

    // Normalised, the distance to itself is 0 within single-precision rounding.
    const float inverse = 1.0f / std::sqrt(squaredLength);
    for (int i = 0; i < 128; i++) entry.descriptor[i] *= inverse;
    EXPECT_NEAR(entry.Distance(&entry), 0.0f, 1e-6f);
}

TEST(FeatureEntryTest, DistanceOfOrthogonalAndOppositeDescriptors) {
    CSIFTFeatureEntry a(0.0f, 0.0f, 0.0f, 1.0f);
    CSIFTFeatureEntry b(0.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 128; i++) a.descriptor[i] = b.descriptor[i] = 0.0f;
    a.descriptor[0] = 1.0f;
    b.descriptor[1] = 1.0f;
    EXPECT_EQ(a.Distance(&b), 1.0f);
    // Now b starts with (-1, 1) and a with (1, 0), so the dot product is -1 and the distance 1 -
    // (-1) = 2. The 1 in b meets a zero and adds nothing.
    b.descriptor[0] = -1.0f;
    EXPECT_EQ(a.Distance(&b), 2.0f);
}

TEST(FeatureEntryTest, DistanceReadsOnlyValuesBothHave) {
    CSIFTFeatureEntry a(0.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 128; i++) a.descriptor[i] = 0.5f;
    CSIFTFeatureEntry shortEntry(0.0f, 0.0f, 0.0f, 1.0f);
    // Two values of 1 against 0.5 give a dot product of 0.5 + 0.5 = 1 and so a distance of 0. The
    // 28 zero bytes added next are the seven floats after the descriptor.
    std::string bytes = LittleEndian(2) + LittleEndianFloat(1.0f) + LittleEndianFloat(1.0f);
    bytes += std::string(28, '\0');
    std::istringstream file(bytes);
    ASSERT_TRUE(shortEntry.ReadFromFile(file));
    EXPECT_EQ(a.Distance(&shortEntry), 0.0f);
    // With the short entry on either side, reading 128 values would run past its two.
    EXPECT_EQ(shortEntry.Distance(&a), 0.0f);
    // An element that is not a feature gives 1, the same as a dot product of zero.
    CDynamicArrayElement notAFeature;
    EXPECT_EQ(a.Distance(&notAFeature), 1.0f);
}

TEST(FeatureEntryTest, CloneIsIndependentAndOwnedByArrays) {
    CSIFTFeatureEntry entry(3.0f, 4.0f, 5.0f, 0.75f);
    FillRandomly(&entry, 13);
    // Cleared on the source to show that Clone sets the flag to true and does not copy it. The
    // caller owns the clone until an array takes it, hence the delete below.
    entry.deleteWithArray = false;
    CFeatureEntry* clone = entry.Clone();
    EXPECT_TRUE(clone->deleteWithArray);
    EXPECT_EQ(clone->GetType(), 0);
    EXPECT_NE(clone->descriptor, entry.descriptor);
    ExpectSameMembers(*clone, entry);
    clone->descriptor[0] = 99.0f;
    EXPECT_NE(entry.descriptor[0], 99.0f);
    delete clone;
}

// An entry is one block with its descriptor inside, and the blocks of a thread's deleted entries
// are those of its next entries.
TEST(FeatureEntryTest, DeletedEntriesBlocksServeTheNextEntries) {
    // Must stay within the number of blocks a thread keeps, or some addresses need not come back.
    constexpr int kEntries = 100;
    std::vector<CSIFTFeatureEntry*> entries;
    std::set<const void*> blocks;
    for (int i = 0; i < kEntries; i++) {
        entries.push_back(new CSIFTFeatureEntry(1.0f * i, 2.0f, 3.0f, 1.0f));
        const char* block = reinterpret_cast<const char*>(entries.back());
        const char* values = reinterpret_cast<const char*>(entries.back()->descriptor);
        EXPECT_GE(values, block);
        EXPECT_LE(values + sizeof(float) * CSIFTFeatureEntry::kDimension,
                  block + sizeof(CSIFTFeatureEntry));
        blocks.insert(entries.back());
    }
    for (CSIFTFeatureEntry* entry : entries) delete entry;
    for (int i = 0; i < kEntries; i++) {
        entries[static_cast<size_t>(i)] = new CSIFTFeatureEntry(5.0f, 1.0f * i, 7.0f, 0.5f);
        // The address must be among those just deleted, in whatever order they are handed out
        // again.
        EXPECT_EQ(blocks.count(entries[static_cast<size_t>(i)]), 1u) << i;
        EXPECT_EQ(entries[static_cast<size_t>(i)]->point.y, 1.0f * i);
        EXPECT_EQ(entries[static_cast<size_t>(i)]->dimension, CSIFTFeatureEntry::kDimension);
    }
    for (CSIFTFeatureEntry* entry : entries) delete entry;
}

// Entries made on one thread and deleted on others, beyond the number a thread keeps, and an
// entry whose read record brought a descriptor of another size: every block and descriptor is
// freed once (the sanitizer build checks for leaks and double frees).
TEST(FeatureEntryTest, EntriesMayEndOnOtherThreads) {
    // At least 100 entries exceed what the deleting thread can keep, so both ways of ending a
    // block are used.
    constexpr int kEntries = CSIFTFeatureEntry::kPooledEntries + 100;
    std::vector<CSIFTFeatureEntry*> entries;
    for (int i = 0; i < kEntries; i++) entries.push_back(new CSIFTFeatureEntry(0, 0, 0, 1));
    std::thread deleter([&entries] {
        for (CSIFTFeatureEntry* entry : entries) delete entry;
        // This thread's kept blocks serve its own entries, and go back to the heap at its end.
        CSIFTFeatureEntry* again = new CSIFTFeatureEntry(1, 1, 1, 1);
        delete again;
    });
    deleter.join();

    CSIFTFeatureEntry resized(0, 0, 0, 1);
    std::stringstream record;
    CSIFTFeatureEntry small(0, 0, 0, 1);
    small.descriptor[0] = 0.25f;
    small.descriptor[1] = -3.0f;
    // Lowering the dimension by hand makes the writer emit 4 + 8 + 28 = 40 bytes. It is set back
    // after writing, so that small ends with the dimension its descriptor was made for.
    small.dimension = 2;  // a record of two values, written through the common writer
    ASSERT_TRUE(small.WriteToFile(record));
    small.dimension = CSIFTFeatureEntry::kDimension;
    // Replaces the 128-value descriptor inside the entry by one of two values, so this entry and
    // its clone end with a descriptor of another size.
    ASSERT_TRUE(resized.ReadFromFile(record));
    EXPECT_EQ(resized.dimension, 2);
    EXPECT_EQ(resized.descriptor[1], small.descriptor[1]);
    CFeatureEntry* copy = resized.Clone();
    EXPECT_EQ(copy->dimension, 2);
    EXPECT_EQ(copy->descriptor[0], small.descriptor[0]);
    delete copy;
}

TEST(FeatureEntryTest, EntriesLiveInDynamicArrays) {
    // Made with 2 but given five elements, so the array has to take more than it was constructed
    // for and keep their order.
    CDynamicArray features(2);
    for (int i = 0; i < 5; i++) {
        features.AddElement(new CSIFTFeatureEntry(1.0f * i, 0.0f, 0.0f, 1.0f), false, true);
    }
    ASSERT_EQ(features.GetSize(), 5);
    const CFeatureEntry* fourth = static_cast<const CFeatureEntry*>(features.GetElement(3));
    EXPECT_EQ(fourth->point.x, 3.0f);
}

}  // namespace
