// The processors the process may use. Linux: sched_getaffinity for the affinity mask, and
// cgroup v2's cpu.max along the process's group path for a quota (a container limited to 2.5
// processors' worth of time gets 3 threads: fewer would leave part of the quota unused), or
// cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us along the path of the "cpu" controller's
// group below that controller's mount point (found in the mount table, since a container may
// mount it anywhere and show only part of the host's hierarchy).
// Windows: GetProcessAffinityMask.

#include "numerics/Processors.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace {

int HardwareThreads() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

// Longer lines of the membership file are paths no system uses.
constexpr size_t kLineBytes = 4096;
// cgroup v2's line in the membership file: hierarchy 0, no controller list.
constexpr const char* kUnifiedPrefix = "0::";
constexpr size_t kUnifiedPrefixLength = 3;

// cgroup v1: the controller whose quota counts, and the file system type of its mount.
constexpr const char* kCpuController = "cpu";
constexpr const char* kCgroupV1Type = "cgroup";
// The mount table separates the optional fields from the file system's own by this field.
constexpr const char* kMountFieldsEnd = "-";
// Fields of a mount table line before the optional ones: the mount's root within its file
// system is field 3, the mount point field 4 (from 0).
constexpr size_t kMountRootField = 3;
constexpr size_t kMountPointField = 4;
constexpr size_t kMountFixedFields = 6;
// After the separator: the file system type, its source, then the super block options (which
// name the controllers of a cgroup v1 mount).
constexpr size_t kTypeAfterEnd = 1;
constexpr size_t kSuperOptionsAfterEnd = 3;
// The mount table writes a space, tab, line feed or backslash in a path as \ and three octal
// digits.
constexpr int kOctalDigits = 3;
constexpr int kOctalBase = 8;

// A quota of quota microseconds per period microseconds in whole processors, rounded up and at
// most the hardware count; 0 for none (a value of 0 or less, as cgroup v1's -1).
int WholeProcessors(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    const long long processors = quota / period + (quota % period != 0 ? 1 : 0);
    return processors < HardwareThreads() ? static_cast<int>(processors) : HardwareThreads();
}

// The smaller of two quotas, where 0 means none.
int SmallerQuota(int a, int b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}

// The first integer of a file; false when it cannot be read.
bool ReadNumber(const std::string& file, long long* value) {
    std::FILE* stream = std::fopen(file.c_str(), "r");
    if (stream == nullptr) return false;
    const bool read = std::fscanf(stream, "%lld", value) == 1;
    std::fclose(stream);
    return read;
}

// The fields of a line separated by spaces, without the line end.
std::vector<std::string> Fields(const char* line) {
    std::vector<std::string> fields;
    std::string field;
    for (const char* c = line; *c != '\0' && *c != '\n'; c++) {
        if (*c == ' ') {
            if (!field.empty()) fields.push_back(field);
            field.clear();
        } else {
            field += *c;
        }
    }
    if (!field.empty()) fields.push_back(field);
    return fields;
}

// A path of the mount table with its octal escapes decoded.
std::string MountPath(const std::string& escaped) {
    std::string path;
    for (size_t i = 0; i < escaped.size(); i++) {
        if (escaped[i] == '\\' && i + kOctalDigits < escaped.size()) {
            int value = 0;
            bool octal = true;
            for (int d = 1; d <= kOctalDigits; d++) {
                const char digit = escaped[i + static_cast<size_t>(d)];
                octal = octal && digit >= '0' && digit < '0' + kOctalBase;
                value = value * kOctalBase + (digit - '0');
            }
            if (octal) {
                path += static_cast<char>(value);
                i += kOctalDigits;
                continue;
            }
        }
        path += escaped[i];
    }
    return path;
}

// Whether a comma-separated list names the cpu controller.
bool ListsCpu(const std::string& list) {
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string item =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item == kCpuController) return true;
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
}

// The path with its last component removed ("/a/b" to "/a", "/a" to "").
void RemoveLastComponent(std::string* path) {
    const size_t slash = path->rfind('/');
    path->erase(slash == std::string::npos ? 0 : slash);
}

#ifdef __linux__
// The processors of the affinity mask; the hardware count when the mask cannot be read (a
// kernel with more processors than a cpu_set_t holds, say).
int AffinityProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return HardwareThreads();
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : HardwareThreads();
}
#endif

}  // namespace

namespace Processors {

int QuotaProcessors(const char* membershipFile, const char* cgroupRoot) {
    std::FILE* membership = std::fopen(membershipFile, "r");
    if (membership == nullptr) return 0;
    char line[kLineBytes];
    std::string path;
    bool found = false;
    while (std::fgets(line, sizeof line, membership) != nullptr) {
        if (std::strncmp(line, kUnifiedPrefix, kUnifiedPrefixLength) != 0) continue;
        path = line + kUnifiedPrefixLength;
        while (!path.empty() && (path.back() == '\n' || path.back() == '/')) path.pop_back();
        found = true;
        break;
    }
    std::fclose(membership);
    if (!found) return 0;

    // From the process's own group up to the root ("/a/b", "/a", "").
    int smallest = 0;
    for (;;) {
        const std::string file = std::string(cgroupRoot) + path + "/cpu.max";
        if (std::FILE* limit = std::fopen(file.c_str(), "r")) {
            long long quota = 0;
            long long period = 0;
            if (std::fscanf(limit, "%lld %lld", &quota, &period) == 2) {
                smallest = SmallerQuota(smallest, WholeProcessors(quota, period));
            }
            std::fclose(limit);
        }
        if (path.empty()) break;
        RemoveLastComponent(&path);
    }
    return smallest;
}

int QuotaProcessorsV1(const char* membershipFile, const char* mountInfoFile) {
    // The cpu controller's group: "<id>:<controllers>:<path>" with cpu among the controllers.
    std::FILE* membership = std::fopen(membershipFile, "r");
    if (membership == nullptr) return 0;
    char line[kLineBytes];
    std::string group;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, membership) != nullptr) {
        const char* controllers = std::strchr(line, ':');
        const char* path = controllers != nullptr ? std::strchr(controllers + 1, ':') : nullptr;
        if (path == nullptr) continue;
        if (!ListsCpu(std::string(controllers + 1, path))) continue;
        group = path + 1;
        while (!group.empty() && (group.back() == '\n' || group.back() == '/')) group.pop_back();
        found = true;
    }
    std::fclose(membership);
    if (!found) return 0;

    // The mount of a cgroup v1 file system with the cpu controller whose root contains the
    // group: the group's folder is the mount point followed by the rest of the group's path.
    std::FILE* mounts = std::fopen(mountInfoFile, "r");
    if (mounts == nullptr) return 0;
    std::string mountPoint;
    std::string relative;
    found = false;
    while (!found && std::fgets(line, sizeof line, mounts) != nullptr) {
        const std::vector<std::string> fields = Fields(line);
        size_t end = kMountFixedFields;
        while (end < fields.size() && fields[end] != kMountFieldsEnd) end++;
        // After the separator: the file system type, the source and the super block options.
        if (end + kSuperOptionsAfterEnd >= fields.size()) continue;
        if (fields[end + kTypeAfterEnd] != kCgroupV1Type ||
            !ListsCpu(fields[end + kSuperOptionsAfterEnd])) {
            continue;
        }
        std::string root = MountPath(fields[kMountRootField]);
        while (!root.empty() && root.back() == '/') root.pop_back();
        if (group.compare(0, root.size(), root) != 0) continue;
        if (group.size() > root.size() && group[root.size()] != '/') continue;
        mountPoint = MountPath(fields[kMountPointField]);
        while (!mountPoint.empty() && mountPoint.back() == '/') mountPoint.pop_back();
        relative = group.substr(root.size());
        found = true;
    }
    std::fclose(mounts);
    if (!found) return 0;

    // From the process's own group up to the mount point.
    int smallest = 0;
    for (;;) {
        const std::string folder = mountPoint + relative;
        long long quota = 0;
        long long period = 0;
        if (ReadNumber(folder + "/cpu.cfs_quota_us", &quota) &&
            ReadNumber(folder + "/cpu.cfs_period_us", &period)) {
            smallest = SmallerQuota(smallest, WholeProcessors(quota, period));
        }
        if (relative.empty()) break;
        RemoveLastComponent(&relative);
    }
    return smallest;
}

int Available() {
#ifdef _WIN32
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) {
        return HardwareThreads();
    }
    int count = 0;
    for (; process != 0; process &= process - 1) count++;
    return count;
#elif defined(__linux__)
    const int affinity = AffinityProcessors();
    const int quota = SmallerQuota(QuotaProcessors("/proc/self/cgroup", "/sys/fs/cgroup"),
                                   QuotaProcessorsV1("/proc/self/cgroup", "/proc/self/mountinfo"));
    return quota > 0 && quota < affinity ? quota : affinity;
#else
    return HardwareThreads();
#endif
}

}  // namespace Processors
