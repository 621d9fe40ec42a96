#include "query/prepare/check_ttl.hpp"

#include <fmt/format.h>

#include <limits>

namespace yvo::query {

namespace {

// Seconds and nanoseconds of one sign as a decimal, "1.5", "-0.5".
std::string decimal_ttl_seconds(std::int64_t seconds, std::int64_t subsecond_ns)
{
    const bool negative = seconds < 0 || subsecond_ns < 0;
    std::string fraction = fmt::format("{:09}", subsecond_ns < 0 ? -subsecond_ns : subsecond_ns);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    const auto whole = seconds < 0 ? -static_cast<__int128>(seconds) : static_cast<__int128>(seconds);
    return fmt::format("{}{}{}{}", negative ? "-" : "", static_cast<std::uint64_t>(whole),
                       fraction.empty() ? "" : ".", fraction);
}

} // namespace

yvo_error_t check_ttl::execute() const
{
    if (seconds_ < 0 || subsecond_ns_ < 0) {
        trace_.push_back(
            fmt::format("A time to live cannot be negative ({} {} s): write a positive duration, as {} 30d.",
                        clause_, decimal_ttl_seconds(seconds_, subsecond_ns_), clause_));
        return yvo_e_invalid_query;
    }
    if (subsecond_ns_ == 0) return yvo_e_ok;
    // The whole seconds on either side; 0 is no time to live.
    const std::string lower = seconds_ == 0 ? std::string{} : fmt::format("{} {}s or ", clause_, seconds_);
    const std::int64_t upper = seconds_ == std::numeric_limits<std::int64_t>::max() ? seconds_ : seconds_ + 1;
    trace_.push_back(fmt::format("A time to live counts whole seconds ({} {} s): write {}{} {}s.", clause_,
                                 decimal_ttl_seconds(seconds_, subsecond_ns_), lower, clause_, upper));
    return yvo_e_invalid_query;
}

} // namespace yvo::query
