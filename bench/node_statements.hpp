#pragma once

// What the programs that time statements against the test node program in
// a process of its own share: the program to start, and the median of a
// run's times.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace yvo::bench {

// YVO_TEST_NODE, or the node program of this build tree.
inline const std::string & node_program()
{
    static const std::string program = [] {
        const char * given = std::getenv("YVO_TEST_NODE");
        return std::string{given != nullptr ? given : YVO_BENCH_TEST_NODE};
    }();
    return program;
}

inline double p50(std::vector<double> seconds)
{
    if (seconds.empty()) return 0;
    std::ranges::nth_element(seconds, seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() / 2));
    return seconds[seconds.size() / 2];
}

} // namespace yvo::bench
