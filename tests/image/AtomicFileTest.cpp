// Files that appear complete or not at all: new files, replaced files, links, discarded and
// failed writes, and targets that cannot be replaced.

#include "image/AtomicFile.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A fresh folder of the test's own, removed with everything in it.
class Folder {
public:
    Folder() {
        std::random_device seed;
        path = fs::temp_directory_path() / ("AtomicFileTest-" + std::to_string(seed()));
        fs::create_directory(path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return (path / name).string(); }
    // The names in the folder, sorted, separated by spaces.
    std::string Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) {
            names.insert(entry.path().filename().string());
        }
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
        return text;
    }
    fs::path path;
};

std::string Content(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

TEST(AtomicFileTest, ANewFileAppearsOnlyWhenCommitted) {
    Folder folder;
    const std::string target = folder.File("out.png");
    CAtomicFile file(target);
    ASSERT_TRUE(file.Create());
    EXPECT_NE(file.Path(), target);
    EXPECT_EQ(fs::path(file.Path()).parent_path(), folder.path);
    Write(file.Path(), "new");
    EXPECT_FALSE(fs::exists(target));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Content(target), "new");
    EXPECT_EQ(folder.Listing(), "out.png");
}

// The old content stays until the commit, and after a discard, a destructor without a commit
// or a commit that cannot rename; the temporary file goes in each case.
TEST(AtomicFileTest, AnExistingFileKeepsItsContentUntilTheCommit) {
    Folder folder;
    const std::string target = folder.File("out.bmp");
    Write(target, "old");
#ifndef _WIN32
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
    {
        CAtomicFile file(target);
        ASSERT_TRUE(file.Create());
        Write(file.Path(), "half");
        file.Discard();
        EXPECT_EQ(Content(target), "old");
        EXPECT_EQ(folder.Listing(), "out.bmp");
        ASSERT_TRUE(file.Create());
        Write(file.Path(), "half");
    }
    EXPECT_EQ(Content(target), "old");
    EXPECT_EQ(folder.Listing(), "out.bmp");

    CAtomicFile file(target);
    ASSERT_TRUE(file.Create());
    Write(file.Path(), "new");
    EXPECT_EQ(Content(target), "old");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Content(target), "new");
#ifndef _WIN32
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
    EXPECT_EQ(folder.Listing(), "out.bmp");
}

// A name as long as a file system allows still gets a temporary file beside it.
TEST(AtomicFileTest, ALongNameFitsItsTemporaryName) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows paths are limited to 260 characters in all";
#endif
    Folder folder;
    const std::string name = std::string(251, 'n') + ".png";
    const std::string target = folder.File(name);
    CAtomicFile file(target);
    ASSERT_TRUE(file.Create());
    Write(file.Path(), "new");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Content(target), "new");
    EXPECT_EQ(folder.Listing(), name);
}

TEST(AtomicFileTest, ALinkIsReplacedAtTheFileItNames) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX links and devices";
#endif
    Folder folder;
    const std::string real = folder.File("real.ppm");
    const std::string link = folder.File("link.ppm");
    Write(real, "old");
    fs::create_symlink(real, link);
    CAtomicFile file(link);
    ASSERT_TRUE(file.Create());
    Write(file.Path(), "new");
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Content(real), "new");
    EXPECT_EQ(folder.Listing(), "link.ppm real.ppm");
}

TEST(AtomicFileTest, TargetsThatCannotBeWrittenLeaveNothingBehind) {
    Folder folder;
    fs::create_directory(folder.File("taken.mp4"));
    struct Case {
        const char* name;
        std::string target;
        int error;
    };
    const Case cases[] = {
        {"missing folder", folder.File("no/such/folder.png"), ENOENT},
        {"folder", folder.File("taken.mp4"), EISDIR},
    };
    for (const Case& c : cases) {
        CAtomicFile file(c.target);
        errno = 0;
        EXPECT_FALSE(file.Create()) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
        EXPECT_FALSE(file.Commit()) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(folder.File("taken.mp4")));
    EXPECT_EQ(folder.Listing(), "taken.mp4");
}

// A device cannot be replaced: it is written in place, and neither a commit nor a discard
// touches it.
TEST(AtomicFileTest, ADeviceIsWrittenInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX links and devices";
#endif
    CAtomicFile file("/dev/null");
    ASSERT_TRUE(file.Create());
    EXPECT_EQ(file.Path(), "/dev/null");
    EXPECT_TRUE(file.Commit());
    file.Discard();
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
