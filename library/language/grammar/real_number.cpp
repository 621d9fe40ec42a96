#include "language/grammar/real_number.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace yvo::query::grammar {

namespace {

constexpr int max_integer_digits = 17;
constexpr int largest_scale = 308;
constexpr int smallest_single_scale = -307;
constexpr int smallest_scale = -614;

// 10^0 to 10^308, each the nearest double to the exact power.
const std::array<double, largest_scale + 1> & powers_of_ten()
{
    static const auto table = [] {
        std::array<double, largest_scale + 1> powers{};
        for (int i = 0; i <= largest_scale; ++i)
            powers[i] = std::strtod(("1e" + std::to_string(i)).c_str(), nullptr);
        return powers;
    }();
    return table;
}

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
    const auto & powers = powers_of_ten();
    double result = static_cast<double>(accumulator);
    if (scale >= 0)
        result *= powers[static_cast<std::size_t>(scale)];
    else if (scale >= smallest_single_scale)
        result /= powers[static_cast<std::size_t>(-scale)];
    else
        result = result / powers[static_cast<std::size_t>(-smallest_single_scale)] /
                 powers[static_cast<std::size_t>(-scale + smallest_single_scale)];
    value = negative ? std::copysign(result, -1.0) : result;
    context.pos = p;
    return true;
}

} // namespace yvo::query::grammar
