// How many cores a render may keep busy: the ones this process is allowed to
// run on, not the machine's count. A kiosk PC often runs the program pinned
// to a few cores or inside a container with a CPU quota.
#pragma once

#include <string>

namespace melorun::vaskel {

// The cores this process may use: the CPU affinity mask, lowered by a cgroup
// CPU quota (cpu.max, or cpu.cfs_quota_us on the older layout) where one is
// set; at least 1.
int usableCores();

// The whole cores a cgroup quota allows: `cpuMax` is the text of a cpu.max
// file ("max 100000" or "QUOTA PERIOD"); 0 when it sets no limit.
int coresFromCpuMax(const std::string& cpuMax);

} // namespace melorun::vaskel
