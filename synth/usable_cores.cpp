/*
 * Starts from the hardware's core count, replaces it on Linux with the size of the affinity mask,
 * and lowers that to the cgroup quota. The quota comes from the process's own group list: each
 * group with a CPU limit to offer is walked up to the root, and the smallest limit met on the way
 * is kept. In the quota helpers 0 means "no limit", so it has to be filtered out before it can
 * enter a minimum.
 */
#include "synth/usable_cores.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace melorun::vaskel {

namespace {

// Whole-number rounding: 150000 over 100000 gives (150000 + 99999) / 100000 = 2. A zero or
// negative value, such as the -1 of an unlimited cfs quota, yields 0.
int coresFromQuota(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    // A quota of 1.5 cores keeps two instances busy part of the time; round up.
    return int(std::max<long long>(1, (quota + period - 1) / period));
}

#if defined(__linux__)
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

// The tightest quota on the way from this process's cgroup up to the root.
int cgroupCores()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    int best = 0;
    auto take = [&best](int cores) {
        if (cores > 0)
            best = best == 0 ? cores : std::min(best, cores);
    };
    while (std::getline(groups, line)) {
        // "0::/path" (unified) or "N:cpu,cpuacct:/path" (older layout).
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string group = line.substr(second + 1);
        const bool unified = controllers.empty();
        bool cpu = false;
        // Compared name by name, so "cpuset" or a lone "cpuacct" does not pass for "cpu".
        std::stringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');)
            cpu = cpu || name == "cpu";
        if (!unified && !cpu)
            continue;
        for (;;) {
            if (unified) {
                take(coresFromCpuMax(readFile("/sys/fs/cgroup" + group + "/cpu.max")));
            } else {
                for (const char* root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
                    const std::string base = std::string(root) + group;
                    const std::string quota = readFile(base + "/cpu.cfs_quota_us");
                    const std::string period = readFile(base + "/cpu.cfs_period_us");
                    if (!quota.empty() && !period.empty())
                        take(coresFromQuota(std::atoll(quota.c_str()), std::atoll(period.c_str())));
                }
            }
            if (group.empty() || group == "/")
                break;
            // From "/a/b" the walk goes to "/a" and then to "/", where the check above ends it
            // after the root's own limit was read.
            const size_t slash = group.find_last_of('/');
            group = slash == 0 || slash == std::string::npos ? std::string("/") : group.substr(0, slash);
        }
    }
    return best;
}
#endif

} // namespace

int coresFromCpuMax(const std::string& cpuMax)
{
    std::stringstream in(cpuMax);
    std::string quota;
    // Stays in force when the text has no second field; one that is not a number turns it into 0,
    // and so into no limit.
    long long period = 100000;
    if (!(in >> quota) || quota == "max")
        return 0;
    in >> period;
    return coresFromQuota(std::atoll(quota.c_str()), period);
}

int usableCores()
{
    int cores = int(std::max(1u, std::thread::hardware_concurrency()));
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = std::max(1, CPU_COUNT(&set));
    if (const int quota = cgroupCores(); quota > 0)
        cores = std::min(cores, quota);
#endif
    return cores;
}

} // namespace melorun::vaskel
