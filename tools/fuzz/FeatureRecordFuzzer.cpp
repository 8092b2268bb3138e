// libFuzzer driver for the feature-record reader, CFeatureEntry::ReadFromFile and
// ReadFromFileCompact.
//
// The first input byte chooses the record form (even: full, odd: compact); the rest is read as
// a stream of records until a read fails. Every record read must have a dimension within the
// reader's bound and a descriptor for exactly that many values, and a full record written
// back must read back as the same record, byte for byte. Only memory faults, leaks,
// excessive allocations and these checks stop the fuzzer.
//
// Run with "--make-seeds FOLDER" it writes its seed corpus instead (tools/fuzz/corpus/features
// holds that output).

#include "features/SIFTFeatureEntry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The values of an entry as bytes, for exact comparison (NaNs included).
std::string Bytes(const CFeatureEntry& entry) {
    std::string bytes(reinterpret_cast<const char*>(&entry.dimension), sizeof(entry.dimension));
    if (entry.dimension > 0) {
        bytes.append(reinterpret_cast<const char*>(entry.descriptor),
                     sizeof(float) * static_cast<size_t>(entry.dimension));
    }
    for (float value : {entry.point.x, entry.point.y, entry.point3d.x, entry.point3d.y,
                        entry.point3d.z, entry.angle, entry.scale}) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
    }
    return bytes;
}

void CheckRecord(const CFeatureEntry& entry) {
    if (entry.dimension < 0 || entry.dimension > CFeatureEntry::kMaxDimension ||
        (entry.dimension > 0) != (entry.descriptor != nullptr)) {
        Fail("a record was read with an inconsistent dimension");
    }
    // Every descriptor value is read once, so a short descriptor shows up.
    float sum = 0.0f;
    for (int i = 0; i < entry.dimension; ++i) sum += entry.descriptor[i];
    volatile float sink = sum;
    (void)sink;
}

void CheckRoundTrip(const CFeatureEntry& entry) {
    std::stringstream stream;
    if (!entry.WriteToFile(stream)) Fail("a record could not be written back");
    if (stream.str().size() != static_cast<size_t>(entry.GetSize())) {
        Fail("a written record differs from its declared size");
    }
    CSIFTFeatureEntry copy(0.0f, 0.0f, 0.0f, 1.0f);
    if (!copy.ReadFromFile(stream)) Fail("a written record does not read back");
    if (Bytes(copy) != Bytes(entry)) Fail("a written record reads back as another record");
}

// ---- seed corpus ----

void Put(std::string* out, const void* value, size_t size) {
    out->append(static_cast<const char*>(value), size);
}

// A record of the given dimension and form with simple values.
std::string Record(int32_t dimension, bool full) {
    std::string out;
    Put(&out, &dimension, sizeof(dimension));
    for (int32_t i = 0; i < dimension; ++i) {
        const float value = 0.01f * static_cast<float>(i);
        Put(&out, &value, sizeof(value));
    }
    const float tail[] = {12.5f, 40.0f, 1.0f, 2.0f, 3.0f, 90.0f, 0.5f};
    Put(&out, tail, full ? sizeof(tail) : sizeof(tail) - 3 * sizeof(float));
    return out;
}

bool WriteFile(const std::string& name, const std::string& content) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && written;
}

int MakeSeeds(const char* folder) {
    struct Seed {
        const char* name;
        std::string content;  // with its selector byte
    };
    const std::string full(1, '\0');
    const std::string compact(1, '\1');
    const Seed seeds[] = {
        {"full_sift_record", full + Record(128, true)},
        {"two_full_records", full + Record(128, true) + Record(3, true)},
        {"compact_records", compact + Record(128, false) + Record(0, false)},
        {"full_record_without_descriptor", full + Record(0, true)},
        {"broken_negative_dimension", full + Record(-1, true)},
        {"broken_huge_dimension", full + Record(0, true).replace(0, 4, "\xff\xff\xff\x7f", 4)},
        {"broken_short_record", full + Record(128, true).substr(0, 300)},
    };
    for (const Seed& seed : seeds) {
        const std::string name = std::string(folder) + "/" + seed.name;
        if (!WriteFile(name, seed.content)) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i + 1 < *argc; ++i) {
        if (std::strcmp((*argv)[i], "--make-seeds") == 0) std::exit(MakeSeeds((*argv)[i + 1]));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool full = data[0] % 2 == 0;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    CSIFTFeatureEntry entry(0.0f, 0.0f, 0.0f, 1.0f);
    while (full ? entry.ReadFromFile(stream) : entry.ReadFromFileCompact(stream)) {
        CheckRecord(entry);
        if (full) CheckRoundTrip(entry);
    }
    // A failed read may leave a partly read record; it must still be consistent.
    CheckRecord(entry);
    return 0;
}
