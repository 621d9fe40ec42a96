#pragma once

#include <fmt/core.h>

#include <string_view>

namespace yvo {

// Bytes shown in a log line as they are when printable (0x20 to 0x7E), any
// other byte as a backslash and its decimal value, so that a zero byte or a
// control character inside a name can be seen.
struct printable_ascii_string
{
    std::string_view text;
};

} // namespace yvo

template <> struct fmt::formatter<yvo::printable_ascii_string>
{
    constexpr auto parse(fmt::format_parse_context & ctx) { return ctx.begin(); }

    template <typename Context> auto format(const yvo::printable_ascii_string & value, Context & ctx) const
    {
        auto out = ctx.out();
        for (const char c : value.text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte <= 0x7E)
                *out++ = c;
            else
                out = fmt::format_to(out, "\\{}", static_cast<unsigned>(byte));
        }
        return out;
    }
};
