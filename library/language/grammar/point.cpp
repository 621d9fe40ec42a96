#include "language/grammar/point.hpp"

#include "language/grammar/datetime_literal.hpp"
#include "language/grammar/identifiers.hpp"

namespace yvo::query::grammar {

namespace {

// An integer, refused when a "-" follows (blanks between included), so that
// an unquoted date reads as a time point.
bool parse_integer_not_date(parse_context & context, std::int64_t & value)
{
    backtrack rule{context};
    if (!context.raw_signed(value)) return false;
    const char * after = context.pos;
    context.skip();
    const bool dash = context.peek() == '-';
    context.pos = after;
    return rule.keep(!dash);
}

} // namespace

bool parse_point(parse_context & context, point_value & value)
{
    backtrack rule{context};
    context.skip();
    if (double real = 0; parse_real(context, real, true)) {
        value = real;
        return rule.keep(true);
    }
    if (std::int64_t integer = 0; parse_integer_not_date(context, integer)) {
        value = integer;
        return rule.keep(true);
    }
    if (std::uint32_t address = 0; parse_ip(context, address)) {
        value = std::int64_t{address};
        return rule.keep(true);
    }
    if (timespec point; parse_generalized_timespec(context, point)) {
        value = point;
        return rule.keep(true);
    }
    context.skip();
    if (std::string text; parse_quoted_string(context, text)) {
        value = std::move(text);
        return rule.keep(true);
    }
    if (context.no_case("NULL")) {
        value = std::monostate{};
        return rule.keep(true);
    }
    return false;
}

} // namespace yvo::query::grammar
