#include "language/grammar/real_number.hpp"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace yvo::query::grammar {

namespace {

constexpr int max_integer_digits = 17;
constexpr int largest_scale = 308;
constexpr int smallest_scale = -614;

// e or E, an optional sign and digits that fit a signed 32-bit count. On
// anything else nothing moves.
bool read_exponent(const char *& p, const char * end, std::int32_t & exponent)
{
    const char * q = p;
    if (q == end || (*q != 'e' && *q != 'E')) return false;
    ++q;
    bool negative = false;
    if (q != end && (*q == '+' || *q == '-')) negative = *q++ == '-';
    if (q == end || !is_digit(*q)) return false;
    while (q != end && *q == '0')
        ++q;
    std::int64_t magnitude = 0;
    while (q != end && is_digit(*q)) {
        magnitude = magnitude * 10 + (*q++ - '0');
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0))
            return false;
    }
    exponent = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    p = q;
    return true;
}

} // namespace

bool parse_expression_real(parse_context & context, double & value) noexcept
{
    const char * p = context.pos;
    const char * const end = context.last;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p++ == '-';
        if (p == end) return false;
    }
    const char * const digits = p;

    std::uint64_t accumulator = 0;
    int excess_digits = 0;
    bool integer_digits = false;
    while (p != end && *p == '0') {
        integer_digits = true;
        ++p;
    }
    for (int taken = 0; p != end && is_digit(*p); ++p) {
        integer_digits = true;
        if (taken < max_integer_digits) {
            accumulator = accumulator * 10 + static_cast<std::uint64_t>(*p - '0');
            ++taken;
        } else
            ++excess_digits;
    }

    int fraction_digits = 0;
    if (!integer_digits) {
        if (p == end || *p != '.' || p + 1 == end || !is_digit(p[1])) return false;
    } else if (p == end || (*p != '.' && *p != 'e' && *p != 'E'))
        return false; // a plain integer is no real number

    if (p != end && *p == '.') {
        ++p;
        bool adding = excess_digits == 0;
        for (; p != end && is_digit(*p); ++p) {
            const auto digit = static_cast<std::uint64_t>(*p - '0');
            if (adding && accumulator <= (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                accumulator = accumulator * 10 + digit;
                ++fraction_digits;
            } else
                adding = false;
        }
    }

    std::int32_t exponent = 0;
    read_exponent(p, end, exponent);

    const std::int64_t scale = std::int64_t{exponent} + excess_digits - fraction_digits;
    if (scale > largest_scale || scale < smallest_scale) return false;
    // The scan above settles the forms and the scale a literal may take; the
    // value comes from every digit it wrote, correctly rounded: the digits
    // folded into 64 bits and scaled by a rounded power of ten rounded twice,
    // and lost the last bit near the subnormals and in 17-digit values.
    double result = 0;
    fast_float::from_chars(digits, p, result);
    value = negative ? std::copysign(result, -1.0) : result;
    context.pos = p;
    return true;
}

} // namespace yvo::query::grammar
