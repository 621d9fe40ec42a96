#include "query/prepare/check_ttl.hpp"

#include "language/parse/decimal_text.hpp"

#include <fmt/format.h>

#include <limits>

namespace yvo::query {

yvo_error_t check_ttl::execute() const
{
    if (seconds_ < 0 || subsecond_ns_ < 0) {
        trace_.push_back(
            fmt::format("A time to live cannot be negative ({} {} s): write a positive duration, as {} 30d.",
                        clause_, decimal_text(seconds_, subsecond_ns_, 9), clause_));
        return yvo_e_invalid_query;
    }
    if (subsecond_ns_ == 0) return yvo_e_ok;
    // The whole seconds on either side; 0 is no time to live.
    const std::string lower = seconds_ == 0 ? std::string{} : fmt::format("{} {}s or ", clause_, seconds_);
    const std::int64_t upper = seconds_ == std::numeric_limits<std::int64_t>::max() ? seconds_ : seconds_ + 1;
    trace_.push_back(fmt::format("A time to live counts whole seconds ({} {} s): write {}{} {}s.", clause_,
                                 decimal_text(seconds_, subsecond_ns_, 9), lower, clause_, upper));
    return yvo_e_invalid_query;
}

} // namespace yvo::query
