#include "tests/picture/PictureTestSupport.h"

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
                if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                 std::filesystem::perm_options::add, ignored);
                }
            }
            std::filesystem::remove_all(folder, ignored);
        }
        folders.clear();
    }

    std::vector<std::string> folders;
};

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
    for (char& c : name) {
        if (c == '/') c = '_';
    }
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

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file),
                                      std::istreambuf_iterator<char>());
}

void FillBlocks(CPixelImage* image, unsigned seed) {
    constexpr int kGround = 128;
    constexpr int kBlocks = 60;
    std::mt19937 rng(seed);
    size_t bytes = static_cast<size_t>(image->width) * image->height * image->bytesPerPixel;
    for (size_t i = 0; i < bytes; i++) image->pixels[i] = kGround;
    std::uniform_int_distribution<int> value(0, 255);
    for (int b = 0; b < kBlocks; b++) {
        int x0 = value(rng) % image->width;
        int y0 = value(rng) % image->height;
        int w = 4 + value(rng) % 24;
        int h = 4 + value(rng) % 24;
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
