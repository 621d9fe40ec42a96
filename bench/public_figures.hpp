#pragma once

// What the programs that measure the library through its public interface
// alone share: a statement run for its outcome, the process's CPU time and
// its memory figures from /proc.

#include <yvo/yvo.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace yvo::bench {

// Runs `text`; a failure is printed with its message.
inline bool run_statement(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t error = yvo_query(handle, text.c_str(), &result);
    yvo_release(handle, result);
    if (error == yvo_e_ok) return true;
    std::fprintf(stderr, "%s: %s\n", text.c_str(), yvo_error(error));
    return false;
}

// The process's CPU time (user and system) in seconds.
inline double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in bytes.
inline std::uint64_t status_bytes(const std::string & field)
{
    std::ifstream status{"/proc/self/status"};
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
    return 0;
}

} // namespace yvo::bench
