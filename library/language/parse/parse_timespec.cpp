#include "language/parse/parse_timespec.hpp"

#include "language/grammar/timespec_literal.hpp"

namespace yvo::query {

std::optional<timespec> parse_timespec(std::string_view text)
{
    try
    {
        grammar::parse_context context{text, nullptr};
        timespec value;
        if (grammar::parse_time_point(context, value)) return value;
    }
    catch (...)
    {
    }
    return std::nullopt;
}

} // namespace yvo::query
