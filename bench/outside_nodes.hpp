#pragma once

// Benchmarks whose nodes may run apart: the cluster named by YVO_BENCH_NODES
// (`yvo-test-node --nodes N` prints one's URI), and the process's CPU time,
// which is then the client's alone (an in-process node counts in it).

#include <sys/resource.h>

#include <cstdlib>

namespace yvo::bench {

// The cluster named by YVO_BENCH_NODES, or null for in-process nodes.
inline const char * outside_nodes()
{
    const char * uri = std::getenv("YVO_BENCH_NODES");
    return uri != nullptr && *uri != '\0' ? uri : nullptr;
}

// The process's CPU time (user and system) in seconds.
inline double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval & t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace yvo::bench
