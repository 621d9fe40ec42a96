#include "language/parse/parse_timespec.hpp"

#include "language/grammar/timespec_literal.hpp"
#include "time/parse_time_text.hpp"

namespace yvo::query {

std::optional<timespec> parse_timespec(std::string_view text)
{
    if (const auto written = time::parse_time_text(text)) return written;
    try {
        grammar::parse_context context{text, nullptr};
        timespec value;
        if (grammar::parse_time_point(context, value) && context.at_end()) return value;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace yvo::query
