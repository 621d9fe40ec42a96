#include "language/grammar/datetime_literal.hpp"

#include "language/grammar/sql_timestamp.hpp"
#include "language/grammar/timespec_literal.hpp"
#include "language/grammar/typed_timestamp.hpp"
#include "simd/geohash.hpp"

#include <fast_float/fast_float.h>

#include <cmath>
#include <limits>

namespace yvo::query::grammar {

bool parse_datetime(parse_context & context, timespec & value)
{
    backtrack rule{context};
    context.skip();
    if (parse_ansi_timespec(context, value) || parse_odbc_timespec(context, value)) return rule.keep(true);
    if (!context.raw_no_case("datetime") || !context.character('(')) return false;
    context.skip();
    timespec read;
    context.expect(parse_time_point(context, read), unnamed_rule);
    static const std::string close = quoted_description(")");
    context.expect(context.character(')'), close);
    value = read;
    return rule.keep(true);
}

bool parse_generalized_timespec(parse_context & context, timespec & value)
{
    backtrack rule{context};
    context.skip();
    return rule.keep(typed_timestamp::parse_quoted_timestamp(context, value) ||
                     parse_datetime(context, value) || parse_time_point(context, value));
}

bool parse_real(parse_context & context, double & value, bool strict)
{
    const char * start = context.pos;
    const char * p = start;
    const char * end = context.last;
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-')) ++p;

    auto word = [&](std::string_view w) {
        if (static_cast<std::size_t>(end - p) < w.size()) return false;
        for (std::size_t i = 0; i < w.size(); ++i)
            if (to_lower(p[i]) != w[i]) return false;
        p += w.size();
        return true;
    };
    if (word("nan")) {
        // nan(...) takes the text in parentheses as well.
        if (p != end && *p == '(') {
            const char * close = std::find(p, end, ')');
            if (close != end) p = close + 1;
        }
        value =
            negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
        context.pos = p;
        return true;
    }
    if (word("inf")) {
        word("inity");
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        context.pos = p;
        return true;
    }

    const char * digits = p;
    while (p != end && is_digit(*p))
        ++p;
    const bool integral = p != digits;
    bool fractional = false;
    bool point = false;
    if (p != end && *p == '.') {
        const char * after = p + 1;
        const char * q = after;
        while (q != end && is_digit(*q))
            ++q;
        fractional = q != after;
        if (integral || fractional) {
            point = true;
            p = q;
        }
    }
    if (!integral && !fractional) return false;
    bool exponent = false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        const char * q = p + 1;
        if (q != end && (*q == '+' || *q == '-')) ++q;
        const char * exponent_digits = q;
        while (q != end && is_digit(*q))
            ++q;
        if (q != exponent_digits) {
            exponent = true;
            p = q;
        }
    }
    if (strict && !point && !exponent) return false;

    double parsed = 0;
    const char * from = start;
    if (*from == '+') ++from;
    const auto result = fast_float::from_chars(from, p, parsed);
    if (result.ec != std::errc{} || result.ptr != p) return false;
    // Digits whose value is beyond the double range are no real, as in the
    // expression grammar: stored, they would silently become infinity.
    if (std::isinf(parsed)) return false;
    value = parsed;
    context.pos = p;
    return true;
}

std::uint64_t geohash64_encode(double latitude, double longitude) noexcept
{
    geohash_cell cell{0, 0};
    geohash_fast_encode({90.0, -90.0}, {180.0, -180.0}, latitude, longitude, 32, &cell);
    return cell.bits;
}

bool parse_geohash64(parse_context & context, std::uint64_t & value)
{
    backtrack rule{context};
    if (!context.no_case("GEOHASH64")) return false;
    static const std::string open = quoted_description("(");
    static const std::string comma = quoted_description(",");
    static const std::string close = quoted_description(")");
    constexpr std::string_view real = "<real>";
    context.expect(context.character('('), open);
    double latitude = 0;
    double longitude = 0;
    // A coordinate outside its range is reported where the number begins;
    // NaN fails the inclusive tests as it fails every comparison.
    auto coordinate = [&](double & value, double bound) {
        context.skip();
        const char * at = context.pos;
        if (parse_real(context, value, false) && value >= -bound && value <= bound) return;
        context.pos = at;
        context.fail(real);
    };
    coordinate(latitude, 90.0);
    context.expect(context.character(','), comma);
    coordinate(longitude, 180.0);
    context.expect(context.character(')'), close);
    value = geohash64_encode(latitude, longitude);
    return rule.keep(true);
}

std::uint32_t pack_ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) noexcept
{
    return std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d;
}

bool parse_ip(parse_context & context, std::uint32_t & value)
{
    backtrack rule{context};
    if (!context.no_case("ip") || !context.character('(')) return false;
    std::uint8_t octets[4] = {};
    context.skip();
    if (!context.raw_unsigned(octets[0], 1, 3)) return false;
    static const std::string dot = quoted_description(".");
    for (int i = 1; i < 4; ++i) {
        context.expect(context.character('.'), dot);
        context.skip();
        context.expect(context.raw_unsigned(octets[i], 1, 3), unsigned_integer);
    }
    if (!context.character(')')) return false;
    value = pack_ipv4(octets[0], octets[1], octets[2], octets[3]);
    return rule.keep(true);
}

} // namespace yvo::query::grammar
