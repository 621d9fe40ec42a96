#include "api/interval_validation.hpp"

#include "errors/api_exception.hpp"
#include "time/time_text.hpp"

#include <fmt/format.h>

namespace yvo::api {

std::string ordinal(std::uint64_t position)
{
    const char * suffix = position == 1 ? "st" : position == 2 ? "nd" : position == 3 ? "rd" : "th";
    return fmt::format("{}{}", position, suffix);
}

void validate_intervals(std::span<const yvo::time::interval> ranges)
{
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const auto & range = ranges[i];
        if (range.end < range.begin)
            throw api_exception(yvo_e_invalid_argument, log::level::error, "The {} range is invalid ({}, {})",
                                ordinal(i + 1), util::detail::to_datetime(range.begin),
                                util::detail::to_datetime(range.end));
    }
}

} // namespace yvo::api
