/*
 * Builds the files that the picture tests feed to the code under test. MakeTemporaryFolder
 * registers each folder with a GoogleTest listener, which deletes it when the test ends.
 * WriteRgbaPng puts filter bytes before the rows, wraps them in a zlib stream, frames that as
 * chunks through PutChunk and PngCrc, and hands the result to WriteBytes. FillBlocks draws its
 * pattern straight into an image the caller has sized. The folder list and the folder counter are
 * shared by the whole process without a lock, so make folders from one thread at a time.
 */
#include "tests/picture/PictureTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include <gtest/gtest.h>
#include <unistd.h>

namespace PictureTestSupport {

namespace {

// Removes every folder MakeTemporaryFolder made during a test once that test has ended, and
// whatever is left at the end of the program (folders made outside any test).
class CTemporaryFolderSweeper : public testing::EmptyTestEventListener {
public:
    void Add(const std::string& folder) { folders.push_back(folder); }

    // GoogleTest calls this after the fixture is torn down and destroyed, so files held open by
    // the fixture are closed by then.
    void OnTestEnd(const testing::TestInfo&) override { RemoveAll(); }
    void OnTestProgramEnd(const testing::UnitTest&) override { RemoveAll(); }

private:
    void RemoveAll() {
        for (const std::string& folder : folders) {
            std::error_code ignored;
            // Tests may leave read-only entries behind; removal needs write permission on a
            // folder (for anyone but the superuser).
            for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
                 it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
                // is_directory follows links, so without the second check a link to an outside
                // folder would have its target's permissions changed. The iterator yields a folder
                // before descending into it, so the rights added here are in place when increment
                // opens it.
                if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                 std::filesystem::perm_options::add, ignored);
                }
            }
            std::filesystem::remove_all(folder, ignored);
        }
        // Without this, each later test end would go through the folders already removed.
        folders.clear();
    }

    std::vector<std::string> folders;
};

// The static's initializer runs on the first call alone, so the listener is appended once however
// many folders are made.
CTemporaryFolderSweeper* Sweeper() {
    // Owned by GoogleTest's listener list once appended.
    static CTemporaryFolderSweeper* sweeper = [] {
        auto* created = new CTemporaryFolderSweeper;
        testing::UnitTest::GetInstance()->listeners().Append(created);
        return created;
    }();
    return sweeper;
}

}  // namespace

std::string MakeTemporaryFolder() {
    static int counter = 0;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "_" + info->name()
                                       : std::string("picture");
    // Parameterized tests have slashes in their names, and create_directory makes just the last
    // level of a path, so a slash left in would name a parent folder that does not exist.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    // The process id keeps test programs running side by side apart; the counter does so for
    // several folders within one test.
    std::string folder = testing::TempDir() + "harrissift_test_" + std::to_string(getpid()) + "_" +
                         std::to_string(counter++) + "_" + name;
    std::error_code ignored;
    std::filesystem::create_directory(folder, ignored);
    Sweeper()->Add(folder);
    return folder;
}

bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file),
                                      std::istreambuf_iterator<char>());
}

// Works bit by bit, lowest bit first, which is why the register shifts right. A count of 0 gives
// 0.
uint32_t PngCrc(const unsigned char* bytes, size_t count) {
    constexpr uint32_t kPolynomial = 0xEDB88320u;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 1u) != 0 ? kPolynomial ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

namespace {

void PutBigEndian(uint32_t value, std::vector<unsigned char>* bytes) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes->push_back(static_cast<unsigned char>(value >> shift));
    }
}

void PutChunk(const char* type, const std::vector<unsigned char>& data,
              std::vector<unsigned char>* png) {
    PutBigEndian(static_cast<uint32_t>(data.size()), png);
    // Taken after the length field, because the CRC covers the type and the data but not the
    // length.
    const size_t start = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    PutBigEndian(PngCrc(png->data() + start, png->size() - start), png);
}

}  // namespace

bool WriteRgbaPng(const std::string& path, int width, int height, const unsigned char* rgba) {
    constexpr size_t kStoredBlockBytes = 65535;
    constexpr uint32_t kAdlerModulus = 65521;
    // The rows, each after its filter type 0 (none).
    std::vector<unsigned char> raw;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba + y * rowBytes, rgba + (y + 1) * rowBytes);
    }
    // A zlib stream (deflate, 32 KiB window, no dictionary) of stored blocks, then Adler-32.
    std::vector<unsigned char> zlib = {0x78, 0x01};
    // A stored block's length field has 16 bits, hence the 65535 limit: 65536 raw bytes become
    // blocks of 65535 and 1. The at == 0 test still writes one final block when there are no rows.
    for (size_t at = 0; at < raw.size() || at == 0; at += kStoredBlockBytes) {
        const size_t count = std::min(kStoredBlockBytes, raw.size() - at);
        const bool last = at + count >= raw.size();
        zlib.push_back(last ? 1 : 0);
        // Length, then its complement, low byte first: 145 raw bytes (7 x 5 pixels) give 91 00 6E
        // FF in hexadecimal.
        zlib.push_back(static_cast<unsigned char>(count));
        zlib.push_back(static_cast<unsigned char>(count >> 8));
        zlib.push_back(static_cast<unsigned char>(~count));
        zlib.push_back(static_cast<unsigned char>(~count >> 8));
        zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + count);
        if (last) break;
    }
    // The checksum covers the raw rows, not the block headers. Reducing at each step keeps both
    // sums below 65521, so they fit the two 16-bit halves.
    uint32_t low = 1, high = 0;
    for (unsigned char byte : raw) {
        low = (low + byte) % kAdlerModulus;
        high = (high + low) % kAdlerModulus;
    }
    PutBigEndian(high << 16 | low, &zlib);

    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    PutBigEndian(static_cast<uint32_t>(width), &header);
    PutBigEndian(static_cast<uint32_t>(height), &header);
    // 8 bits a sample, colour type 6 (RGBA), deflate, adaptive filtering, no interlacing.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PutChunk("IHDR", header, &png);
    PutChunk("IDAT", zlib, &png);
    PutChunk("IEND", {}, &png);
    return WriteBytes(path, png);
}

void FillBlocks(CPixelImage* image, unsigned seed) {
    constexpr int kGround = 128;
    constexpr int kBlocks = 60;
    std::mt19937 rng(seed);
    size_t bytes = static_cast<size_t>(image->width) * image->height * image->bytesPerPixel;
    for (size_t i = 0; i < bytes; i++) image->pixels[i] = kGround;
    // How this distribution maps the engine's numbers is left to the standard library, so a seed
    // repeats its picture with one library but not necessarily with another.
    std::uniform_int_distribution<int> value(0, 255);
    for (int b = 0; b < kBlocks; b++) {
        // The remainder puts the corner inside the image, which must not be empty: a draw of 200
        // in a 24-pixel width gives 8. Rectangles are 4 to 27 pixels a side, cut off at the right
        // and bottom edges, and later ones cover earlier ones.
        int x0 = value(rng) % image->width;
        int y0 = value(rng) % image->height;
        int w = 4 + value(rng) % 24;
        int h = 4 + value(rng) % 24;
        // Three values are drawn even for a gray image, which uses just the first, so gray and
        // colour images of one size get the same rectangles from a seed.
        unsigned char colour[3] = {static_cast<unsigned char>(value(rng)),
                                   static_cast<unsigned char>(value(rng)),
                                   static_cast<unsigned char>(value(rng))};
        for (int y = y0; y < y0 + h && y < image->height; y++) {
            for (int x = x0; x < x0 + w && x < image->width; x++) {
                size_t index = (static_cast<size_t>(y) * image->width + x) * image->bytesPerPixel;
                for (int c = 0; c < image->bytesPerPixel; c++) image->pixels[index + c] = colour[c];
            }
        }
    }
}

}  // namespace PictureTestSupport
