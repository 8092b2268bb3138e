#pragma once

// How many processors this process may use, from what the operating system says about it.

namespace Processors {

// The processors the process may run on, at least 1: those of its affinity mask (taskset, a
// container's CPU set; on Windows the process affinity mask), further limited on Linux by the
// CPU quota of its control group (QuotaProcessors) where one is set. Falls back to the
// hardware thread count where the mask cannot be read. Asks the system anew on every call.
int Available();

// The smallest CPU quota, in whole processors rounded up, that cgroup v2 sets for a process
// whose membership file (/proc/self/cgroup) is membershipFile, with the hierarchy mounted at
// cgroupRoot (/sys/fs/cgroup): the cpu.max files ("<quota> <period>", or "max <period>" for
// none) of the process's group and of every group above it count. 0 when no group sets a
// quota or the files cannot be read.
int QuotaProcessors(const char* membershipFile, const char* cgroupRoot);

}  // namespace Processors
