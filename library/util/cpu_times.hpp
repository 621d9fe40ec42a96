#pragma once

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string_view>

namespace yvo {

// Microseconds since boot, summed over all CPUs.
struct cpu_times
{
    std::uint64_t idle = 0;
    std::uint64_t system = 0;
    std::uint64_t user = 0;
};

// From the first line of /proc/stat. Generic "permission denied" when it
// cannot be read, generic "invalid argument" when it does not parse.
boost::system::error_code current_cpu_times(cpu_times & times);

namespace detail {

// `line` is "cpu" then user, nice, system, idle, iowait, irq and softirq ticks.
boost::system::error_code parse_cpu_times(std::string_view line, long ticks_per_second,
                                          cpu_times & times) noexcept;

} // namespace detail

} // namespace yvo
