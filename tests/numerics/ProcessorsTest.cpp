// The processors the process may use: the affinity mask, limited by a cgroup v2 or v1 CPU quota
// read from a group hierarchy made in the test.

#include "numerics/Processors.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(ProcessorsTest, AvailableIsAtLeastOneAndAtMostTheHardware) {
    const int available = Processors::Available();
    EXPECT_GE(available, 1);
    const unsigned hardware = std::thread::hardware_concurrency();
    if (hardware > 0) {
        EXPECT_LE(available, static_cast<int>(hardware));
    }
}

#ifdef __linux__
// Also run under a one-processor affinity (see CMakeLists.txt): then the answer must be 1 on a
// machine with more.
TEST(ProcessorsTest, AvailableFollowsTheAffinityMask) {
    if (Processors::QuotaProcessors("/proc/self/cgroup", "/sys/fs/cgroup") != 0 ||
        Processors::QuotaProcessorsV1("/proc/self/cgroup", "/proc/self/mountinfo") != 0) {
        GTEST_SKIP() << "this process has a CPU quota";
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(Processors::Available(), CPU_COUNT(&set));
}
#endif

// A cgroup hierarchy in a temporary folder: root/<group path>/cpu.max files and a membership
// file naming the group.
class QuotaTest : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        folder =
            fs::temp_directory_path() / (std::string("harrissift-quota-") + info->name() + "-" +
                                         std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::remove_all(folder);
        fs::create_directories(folder / "root" / "a" / "b");
    }
    void TearDown() override { fs::remove_all(folder); }

    void Write(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    // A quota of `processors` as the functions report it on this machine: never more than its
    // hardware threads (a two-processor machine reports a quota of 3 as 2).
    static int OnThisMachine(int processors) {
        const int hardware = static_cast<int>(std::thread::hardware_concurrency());
        return hardware > 0 && processors > hardware ? hardware : processors;
    }
    int Quota() {
        return Processors::QuotaProcessors((folder / "membership").string().c_str(),
                                           (folder / "root").string().c_str());
    }

    fs::path folder;
};

TEST_F(QuotaTest, QuotasAlongThePathCountTheSmallestRoundedUp) {
    const struct {
        const char* name;
        const char* membership;
        const char* group;   // cpu.max of root/a/b, "" for none
        const char* parent;  // cpu.max of root/a
        const char* root;    // cpu.max of root
        int processors;
    } rows[] = {
        {"no files", "0::/a/b\n", "", "", "", 0},
        {"no limit", "0::/a/b\n", "max 100000\n", "max 100000\n", "", 0},
        {"whole processors", "0::/a/b\n", "200000 100000\n", "", "", 2},
        {"rounded up", "0::/a/b\n", "250000 100000\n", "", "", 3},
        {"less than one", "0::/a/b\n", "5000 100000\n", "", "", 1},
        {"parent smaller", "0::/a/b\n", "400000 100000\n", "100000 100000\n", "", 1},
        {"root counts", "0::/a/b\n", "max 100000\n", "", "300000 100000\n", 3},
        {"group at the root", "0::/\n", "100000 100000\n", "", "200000 100000\n", 2},
        {"cgroup v1 only", "4:cpu:/a/b\n", "100000 100000\n", "", "", 0},
        {"v2 line after v1 lines", "4:cpu:/x\n0::/a/b\n", "100000 50000\n", "", "", 2},
        {"garbage", "0::/a/b\n", "lots\n", "", "", 0},
        {"zero period", "0::/a/b\n", "100000 0\n", "", "", 0},
    };
    for (const auto& row : rows) {
        Write(folder / "membership", row.membership);
        const struct {
            fs::path file;
            const char* text;
        } files[] = {{folder / "root" / "a" / "b" / "cpu.max", row.group},
                     {folder / "root" / "a" / "cpu.max", row.parent},
                     {folder / "root" / "cpu.max", row.root}};
        for (const auto& file : files) {
            fs::remove(file.file);
            if (*file.text != '\0') Write(file.file, file.text);
        }
        EXPECT_EQ(Quota(), OnThisMachine(row.processors)) << row.name;
    }
}

TEST_F(QuotaTest, AMissingMembershipFileMeansNoQuota) { EXPECT_EQ(Quota(), 0); }

TEST_F(QuotaTest, AQuotaNeverExceedsTheHardware) {
    Write(folder / "membership", "0::/a/b\n");
    Write(folder / "root" / "a" / "b" / "cpu.max", "100000000 1000\n");
    const unsigned hardware = std::thread::hardware_concurrency();
    if (hardware > 0) {
        EXPECT_EQ(Quota(), static_cast<int>(hardware));
    }
}

// cgroup v1: a mount point folder ("cpu mount", with a space the mount table escapes) holding
// the groups a and a/b, a mount table naming it and a membership file.
class QuotaV1Test : public QuotaTest {
protected:
    void SetUp() override {
        QuotaTest::SetUp();
        mountPoint = folder / "cpu mount";
        fs::create_directories(mountPoint / "a" / "b");
    }

    int QuotaV1() {
        return Processors::QuotaProcessorsV1((folder / "membership").string().c_str(),
                                             (folder / "mountinfo").string().c_str());
    }

    // The mount point as the mount table writes it: a space as \040.
    std::string EscapedMountPoint() const {
        std::string escaped;
        for (const char c : mountPoint.string()) {
            if (c == ' ') {
                escaped += "\\040";
            } else {
                escaped += c;
            }
        }
        return escaped;
    }

    fs::path mountPoint;
};

TEST_F(QuotaV1Test, QuotasBelowTheCpuMountCountTheSmallestRoundedUp) {
    const struct {
        const char* name;
        const char* membership;
        const char* mountRoot;     // the mount's root within the hierarchy
        const char* mountOptions;  // optional fields, separator, type, source, super options
        const char* group;         // "<quota> <period>" of mount/a/b, "" for no files
        const char* parent;        // of mount/a
        const char* top;           // of the mount point itself
        int processors;
    } rows[] = {
        {"no quota", "4:cpu:/a/b\n", "/", "- cgroup cgroup rw,cpu", "-1 100000", "", "", 0},
        {"whole processors", "4:cpu:/a/b\n", "/", "- cgroup cgroup rw,cpu", "200000 100000", "", "",
         2},
        {"rounded up", "4:cpu:/a/b\n", "/", "- cgroup cgroup rw,cpu", "150000 100000", "", "", 2},
        {"less than one", "4:cpu:/a/b\n", "/", "- cgroup cgroup rw,cpu", "20000 100000", "", "", 1},
        {"parent smaller", "4:cpu:/a/b\n", "/", "- cgroup cgroup rw,cpu", "400000 100000",
         "100000 100000", "", 1},
        {"mount point counts", "4:cpu:/a/b\n", "/", "- cgroup cgroup rw,cpu", "-1 100000", "",
         "300000 100000", 3},
        {"joint controllers", "3:memory:/m\n4:cpu,cpuacct:/a/b\n", "/",
         "- cgroup cgroup rw,cpuacct,cpu", "200000 100000", "", "", 2},
        {"optional fields", "4:cpu:/a/b\n", "/", "shared:5 master:2 - cgroup cgroup rw,cpu",
         "200000 100000", "", "", 2},
        {"container root", "4:cpu:/docker/c1/a/b\n", "/docker/c1", "- cgroup cgroup rw,cpu",
         "200000 100000", "100000 100000", "", 1},
        {"group outside the mount", "4:cpu:/other/a/b\n", "/docker/c1", "- cgroup cgroup rw,cpu",
         "200000 100000", "", "", 0},
        {"cpuacct is another controller", "4:cpuacct:/a/b\n", "/", "- cgroup cgroup rw,cpuacct",
         "200000 100000", "", "", 0},
        {"no cpu mount", "4:cpu:/a/b\n", "/", "- cgroup cgroup rw,memory", "200000 100000", "", "",
         0},
        {"v2 mount", "4:cpu:/a/b\n", "/", "- cgroup2 cgroup2 rw", "200000 100000", "", "", 0},
        {"v2 membership only", "0::/a/b\n", "/", "- cgroup cgroup rw,cpu", "200000 100000", "", "",
         0},
        {"zero period", "4:cpu:/a/b\n", "/", "- cgroup cgroup rw,cpu", "100000 0", "", "", 0},
        {"garbage", "4:cpu:/a/b\n", "/", "- cgroup cgroup rw,cpu", "lots of", "", "", 0},
        {"short mount line", "4:cpu:/a/b\n", "/", "-", "200000 100000", "", "", 0},
    };
    for (const auto& row : rows) {
        Write(folder / "membership", row.membership);
        // A line for another file system first, as a real table starts.
        Write(folder / "mountinfo", std::string("22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n") +
                                        "36 22 0:33 " + row.mountRoot + " " + EscapedMountPoint() +
                                        " rw,relatime " + row.mountOptions + "\n");
        const struct {
            fs::path folder;
            const char* values;
        } groups[] = {{mountPoint / "a" / "b", row.group},
                      {mountPoint / "a", row.parent},
                      {mountPoint, row.top}};
        for (const auto& group : groups) {
            fs::remove(group.folder / "cpu.cfs_quota_us");
            fs::remove(group.folder / "cpu.cfs_period_us");
            if (*group.values == '\0') continue;
            std::string quota = group.values;
            const size_t space = quota.find(' ');
            const std::string period = quota.substr(space + 1);
            quota.erase(space);
            Write(group.folder / "cpu.cfs_quota_us", quota + "\n");
            Write(group.folder / "cpu.cfs_period_us", period + "\n");
        }
        EXPECT_EQ(QuotaV1(), OnThisMachine(row.processors)) << row.name;
    }
}

TEST_F(QuotaV1Test, MissingFilesMeanNoQuota) {
    EXPECT_EQ(QuotaV1(), 0);
    Write(folder / "membership", "4:cpu:/a/b\n");
    EXPECT_EQ(QuotaV1(), 0);
}

}  // namespace
