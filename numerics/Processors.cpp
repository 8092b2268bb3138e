// The processors the process may use. Linux: sched_getaffinity for the affinity mask, and
// cgroup v2's cpu.max along the process's group path for a quota (a container limited to 2.5
// processors' worth of time gets 3 threads: fewer would leave part of the quota unused).
// Windows: GetProcessAffinityMask.

#include "numerics/Processors.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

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
            if (std::fscanf(limit, "%lld %lld", &quota, &period) == 2 && quota > 0 && period > 0) {
                const long long processors = quota / period + (quota % period != 0 ? 1 : 0);
                const int whole = processors < HardwareThreads() ? static_cast<int>(processors)
                                                                 : HardwareThreads();
                if (smallest == 0 || whole < smallest) smallest = whole;
            }
            std::fclose(limit);
        }
        if (path.empty()) break;
        const size_t slash = path.rfind('/');
        path.erase(slash == std::string::npos ? 0 : slash);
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
    const int quota = QuotaProcessors("/proc/self/cgroup", "/sys/fs/cgroup");
    return quota > 0 && quota < affinity ? quota : affinity;
#else
    return HardwareThreads();
#endif
}

}  // namespace Processors
