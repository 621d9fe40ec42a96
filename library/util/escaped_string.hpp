#pragma once

#include <fmt/core.h>

#include <cstddef>
#include <string_view>

namespace yvo::util {

// UTF-8 text written as the inside of a JSON string, in plain ASCII:
// quotation mark, backslash and control characters escaped, every character
// from 127 up written as \uXXXX (a surrogate pair above U+FFFF). Invalid
// UTF-8 is dropped up to and including the byte that shows it is invalid; an
// unfinished sequence at the end is dropped.
struct escaped_string
{
    std::string_view text;
};

// Longest escape of one character: a surrogate pair, "\ud83d\ude00".
inline constexpr std::size_t max_escape_size = 12;

// Escapes the character that starts at `pos` into `out` and moves `pos` past
// what was read. Returns the escape's length; 0 when the bytes read were
// dropped as invalid. `pos` must be below `text.size()`.
std::size_t escape_next(std::string_view text, std::size_t & pos, char (&out)[max_escape_size]) noexcept;

} // namespace yvo::util

template <> struct fmt::formatter<yvo::util::escaped_string>
{
    constexpr auto parse(fmt::format_parse_context & ctx) { return ctx.begin(); }

    template <typename Context> auto format(const yvo::util::escaped_string & value, Context & ctx) const
    {
        auto out = ctx.out();
        char unit[yvo::util::max_escape_size];
        for (std::size_t pos = 0; pos < value.text.size();) {
            const std::size_t length = yvo::util::escape_next(value.text, pos, unit);
            for (std::size_t i = 0; i < length; ++i)
                *out++ = unit[i];
        }
        return out;
    }
};
