#include "query/functions/real_number_prefix.hpp"

#include "time/ascii_digit.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace yvo::query {

namespace {

bool starts_with_word(std::string_view text, std::string_view word) noexcept
{
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

std::size_t digits_from(std::string_view text, std::size_t at) noexcept
{
    while (at < text.size() && util::is_digit(text[at]))
        ++at;
    return at;
}

} // namespace

std::optional<double> parse_real_number_prefix(std::string_view text) noexcept
{
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const std::string_view rest = text.substr(at);
    const double sign = negative ? -1.0 : 1.0;
    if (starts_with_word(rest, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    if (starts_with_word(rest, "inf")) return sign * std::numeric_limits<double>::infinity();

    const std::size_t integer_end = digits_from(text, at);
    std::size_t end = integer_end;
    bool digits = integer_end > at;
    if (end < text.size() && text[end] == '.') {
        const std::size_t fraction_end = digits_from(text, end + 1);
        digits = digits || fraction_end > end + 1;
        end = fraction_end;
    }
    if (!digits) return std::nullopt;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        const std::size_t exponent_end = digits_from(text, exponent);
        if (exponent_end > exponent) end = exponent_end;
    }

    // from_chars takes no '+'; the sign was read above.
    const char * first = text.data() + at;
    const char * last = text.data() + end;
    double value = 0;
    const auto [ptr, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Too large is infinite, too small is zero, as the text says.
        const std::string copy{first, last};
        value = std::strtod(copy.c_str(), nullptr);
    } else if (error != std::errc{} || ptr != last) {
        return std::nullopt;
    }
    return sign * value;
}

std::optional<std::int64_t> parse_unsigned_decimal_prefix(std::string_view text) noexcept
{
    if (text.empty() || !util::is_digit(text.front())) return std::nullopt;
    std::uint64_t value = 0;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (const char c : text) {
        if (!util::is_digit(c)) break;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (largest - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return static_cast<std::int64_t>(value);
}

} // namespace yvo::query
