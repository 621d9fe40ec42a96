#include "util/cpu_times.hpp"

#include "util/muldiv.hpp"
#include "util/proc_fs.hpp"

#include <array>
#include <charconv>
#include <unistd.h>

namespace yvo {

boost::system::error_code current_cpu_times(cpu_times & times)
{
    const std::string line = read_proc_fs("/proc/stat");
    if (line.empty()) return make_error_code(boost::system::errc::permission_denied);
    return detail::parse_cpu_times(line, ::sysconf(_SC_CLK_TCK), times);
}

namespace detail {

namespace {

void skip_spaces(std::string_view & text) noexcept
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
}

} // namespace

boost::system::error_code parse_cpu_times(std::string_view line, long ticks_per_second,
                                          cpu_times & times) noexcept
{
    const auto invalid = make_error_code(boost::system::errc::invalid_argument);
    skip_spaces(line);
    if (!line.starts_with("cpu")) return invalid;
    line.remove_prefix(3);

    enum field
    {
        user,
        nice,
        system,
        idle,
        iowait,
        irq,
        softirq
    };
    std::array<std::uint64_t, 7> ticks{};
    for (auto & value : ticks) {
        const std::size_t before = line.size();
        skip_spaces(line);
        if (line.size() == before) return invalid; // numbers are separated by spaces
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (error != std::errc{}) return invalid;
        line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    }
    if (ticks_per_second <= 0) return invalid;

    const auto t = static_cast<std::uint64_t>(ticks_per_second);
    constexpr std::uint64_t microseconds = 1'000'000;
    times.idle = muldiv64(ticks[idle], microseconds, t);
    times.system = muldiv64(ticks[system] + ticks[iowait] + ticks[irq] + ticks[softirq], microseconds, t);
    times.user = muldiv64(ticks[user] + ticks[nice], microseconds, t);
    return {};
}

} // namespace detail

} // namespace yvo
