#pragma once

// How many processors this process may use, from what the operating system says about it.

namespace Processors {

// The processors the process may run on, at least 1: those of its affinity mask (taskset, a
// container's CPU set; on Windows the process affinity mask), further limited on Linux by the
// CPU quota of its control group (QuotaProcessors for cgroup v2, QuotaProcessorsV1 for the
// older hierarchy) where one is set, the smaller when both are. Falls back to the
// hardware thread count where the mask cannot be read. Asks the system anew on every call.
int Available();

// The smallest CPU quota, in whole processors rounded up, that cgroup v2 sets for a process
// whose membership file (/proc/self/cgroup) is membershipFile, with the hierarchy mounted at
// cgroupRoot (/sys/fs/cgroup): the cpu.max files ("<quota> <period>", or "max <period>" for
// none) of the process's group and of every group above it count. 0 when no group sets a
// quota or the files cannot be read.
int QuotaProcessors(const char* membershipFile, const char* cgroupRoot);

// The same for cgroup v1: the group of the "cpu" controller named in the membership file
// (/proc/self/cgroup, lines "<id>:<controllers>:<path>"), found below the mount point of the
// "cgroup" file system with that controller that mountInfoFile (/proc/self/mountinfo) lists;
// its cpu.cfs_quota_us / cpu.cfs_period_us (quota -1 for none) and those of every group above
// it up to the mount point count. 0 when no group sets a quota or the files cannot be read.
int QuotaProcessorsV1(const char* membershipFile, const char* mountInfoFile);

}  // namespace Processors
