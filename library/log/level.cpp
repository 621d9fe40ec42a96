#include "log/level.hpp"
#include "time/ascii_digit.hpp"

#include <array>
#include <istream>
#include <ostream>
#include <string>

namespace yvo::log {

namespace {

constexpr std::array<std::string_view, 6> level_names = {"detailed", "debug", "info",
                                                         "warning",  "error", "panic"};

// Low 8 bits of a decimal integer at the start of `word` (optional sign, then
// digits up to the first other character). Works modulo 256 so that any
// number of digits is read without overflow.
bool parse_level_number(std::string_view word, std::uint8_t & out) noexcept
{
    std::size_t pos = 0;
    bool negative = false;
    if (pos < word.size() && (word[pos] == '+' || word[pos] == '-')) {
        negative = word[pos] == '-';
        ++pos;
    }
    unsigned value = 0;
    bool any_digit = false;
    for (; pos < word.size() && util::is_digit(word[pos]); ++pos) {
        value = (value * 10u + static_cast<unsigned>(word[pos] - '0')) & 0xFFu;
        any_digit = true;
    }
    if (!any_digit) return false;
    out = static_cast<std::uint8_t>(negative ? (0x100u - value) & 0xFFu : value);
    return true;
}

} // namespace

std::string_view level_name(level lvl) noexcept
{
    const auto index = static_cast<std::size_t>(lvl);
    return index < level_names.size() ? level_names[index] : std::string_view{"unknown"};
}

std::ostream & operator<<(std::ostream & out, level lvl)
{
    return out << level_name(lvl);
}

std::istream & operator>>(std::istream & in, level & lvl)
{
    std::string word;
    if (!(in >> word)) return in;
    for (std::size_t i = 0; i < level_names.size(); ++i) {
        if (word == level_names[i]) {
            lvl = static_cast<level>(i);
            return in;
        }
    }
    std::uint8_t number = 0;
    if (parse_level_number(word, number)) {
        lvl = static_cast<level>(number);
    } else {
        in.setstate(std::ios_base::failbit);
    }
    return in;
}

} // namespace yvo::log
