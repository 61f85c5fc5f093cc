/*
 * Estimates how many bytes the process can still allocate by taking the smallest of several limits
 * read from Linux. RemainingMemory starts from a huge number and lowers it with each source it can
 * read: /proc/meminfo, the two resource limits, then the cgroup files. The helpers report an
 * unreadable or malformed source as -1.
 */
#include "memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

namespace brm::plain {

namespace {

// A whole number written alone (spaces around it allowed); false otherwise.
bool parseNumber(const std::string& text, int64_t& value)
{
    const char* begin = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    if (!*begin)
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 10);
    if (errno != 0 || end == begin)
        return false;
    while (std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    if (*end)
        return false;
    value = parsed;
    return true;
}

// A number from a line "Key: 1234 kB" of a /proc file, in bytes; -1 when absent.
int64_t procValue(const char* file, const char* key)
{
    std::ifstream in(file);
    const std::string wanted = std::string(key) + ':';
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, wanted.size(), wanted) != 0)
            continue;
        char unit[8] = {};
        long long value = 0;
        char tail = 0;
        // "MemAvailable:   1234 kB" gives 1234 and "kB", hence 1263616 bytes. The width 7 leaves
        // room for the terminator in unit.
        const int fields = std::sscanf(line.c_str() + wanted.size(), " %lld %7s %c", &value, unit, &tail);
        if (fields < 1)
            return -1;
        return std::strcmp(unit, "kB") == 0 ? value * 1024 : value;
    }
    return -1;
}

// A file that cannot be opened reads as empty text, which parseNumber refuses, so it too gives -1.
int64_t fileNumber(const std::string& path)
{
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int64_t value = 0;
    return in.bad() || !parseNumber(text, value) ? -1 : value;
}

} // namespace

int64_t RemainingMemory()
{
    int64_t remaining = std::numeric_limits<int64_t>::max() / 4;
    // Only ever lowers the result; a negative value means unknown and changes nothing.
    const auto bound = [&](int64_t value) {
        if (value >= 0)
            remaining = std::min(remaining, value);
    };
    const int64_t available = procValue("/proc/meminfo", "MemAvailable");
    const int64_t swap = procValue("/proc/meminfo", "SwapFree");
    // Swap counts only on top of a known MemAvailable, and a missing SwapFree counts as 0.
    if (available >= 0)
        bound(available + std::max<int64_t>(swap, 0));
    struct rlimit limit;
    // Use above the limit gives 0, as bound would skip a negative difference as unknown.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bound(std::max<int64_t>(int64_t(limit.rlim_cur) - procValue("/proc/self/status", "VmSize"), 0));
    if (getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bound(std::max<int64_t>(int64_t(limit.rlim_cur) - procValue("/proc/self/status", "VmData"), 0));
    // The control group's limit (cgroup v2: one line "0::/path").
    std::ifstream cgroup("/proc/self/cgroup");
    std::string line;
    if (std::getline(cgroup, line)) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        // "0::/a" leads to /sys/fs/cgroup/a. A first line of another form sets no bound.
        if (line.compare(0, 3, "0::") == 0) {
            const std::string folder = "/sys/fs/cgroup" + line.substr(3);
            const int64_t max = fileNumber(folder + "/memory.max");
            const int64_t current = fileNumber(folder + "/memory.current");
            // An unlimited group has the word "max" in memory.max, which is no number and so gives
            // -1 here.
            if (max >= 0 && current >= 0)
                bound(std::max<int64_t>(max - current, 0));
        }
    }
    return remaining;
}

} // namespace brm::plain
