#pragma once

// What a test program reads of its own process: resident memory, threads
// (with their names, to say which remain) and CPU time, from /proc and
// getrusage, so that what it reports is the process's own.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace yvo::test {

// Of this process, or with a process id of another one (0 when it is gone).
inline double resident_mb(const std::string & process = "self")
{
    std::ifstream statm{"/proc/" + process + "/statm"};
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The RSS of anonymous memory (heaps, thread stacks, mapped buffers), without
// the program's and libraries' file pages.
inline double resident_anonymous_mb()
{
    std::ifstream status{"/proc/self/status"};
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("RssAnon:")) return std::atof(line.c_str() + 8) / 1024.0;
    return 0;
}

// The C heap's bytes in use and those it holds from the system (both with its
// mapped blocks), in MB: the rest of the anonymous RSS is the scalable
// allocator's, the thread stacks' and the blocks mapped directly.
struct c_heap_figures
{
    double used_mb = 0;
    double held_mb = 0;
};

inline c_heap_figures c_heap()
{
    const struct mallinfo2 info = ::mallinfo2();
    constexpr double mb = 1024.0 * 1024.0;
    return {static_cast<double>(info.uordblks + info.hblkhd) / mb,
            static_cast<double>(info.arena + info.hblkhd) / mb};
}

inline int thread_count()
{
    std::ifstream status{"/proc/self/status"};
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
    return -1;
}

inline double cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The user and system CPU time of another process, from its stat line (its
// name, in parentheses, may hold spaces: the fields are counted after it).
inline double cpu_seconds_of(const std::string & process)
{
    std::ifstream stat{"/proc/" + process + "/stat"};
    const std::string line{std::istreambuf_iterator<char>{stat}, std::istreambuf_iterator<char>{}};
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) return 0;
    std::istringstream fields{line.substr(name_end + 2)};
    std::string field;
    // State is the third field of the line; user and system time the 14th and 15th.
    for (int skipped = 3; skipped < 14; ++skipped)
        fields >> field;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline std::vector<std::string> thread_names()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto & task : std::filesystem::directory_iterator{"/proc/self/task", error}) {
        std::ifstream comm{task.path() / "comm"};
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace yvo::test
