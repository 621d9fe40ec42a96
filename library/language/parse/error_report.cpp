#include "language/parse/error_report.hpp"

#include <algorithm>
#include <cstdint>

namespace yvo::query {

namespace {

// The length of the well-formed UTF-8 sequence at `p` (no overlong form, no
// surrogate, nothing past U+10FFFF), or 0 when the byte there begins none.
std::size_t utf8_sequence_length(const char * p, const char * last) noexcept
{
    const auto lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1Fu;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0Fu;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07u;
        least = 0x10000;
    } else
        return 0;
    if (static_cast<std::size_t>(last - p) < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(p[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Control bytes other than the tab: a NUL would cut the report short for a
// caller that reads it as a C string, and a carriage return or an escape
// sequence would rewrite what a terminal or a log shows.
bool is_shown_escaped(unsigned char c) noexcept
{
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

// The line as the report quotes it: control bytes and bytes that begin no
// UTF-8 sequence as \xHH, everything else as written. `caret` becomes the
// number of bytes shown before `where`.
std::string quoted_line(const char * first, const char * last, const char * where, std::size_t & caret)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(static_cast<std::size_t>(last - first));
    caret = 0;
    for (const char * p = first; p < last;) {
        const std::size_t length = utf8_sequence_length(p, last);
        const bool escaped = length == 0 || (length == 1 && is_shown_escaped(static_cast<unsigned char>(*p)));
        const std::size_t before = shown.size();
        const std::size_t taken = escaped ? 1 : length;
        if (escaped) {
            const auto byte = static_cast<unsigned char>(*p);
            shown.append("\\x").append(1, hex[byte >> 4]).append(1, hex[byte & 0x0F]);
        } else
            shown.append(p, taken);
        if (p + taken <= where)
            caret += shown.size() - before;
        else if (p < where)
            caret += static_cast<std::size_t>(where - p); // inside a sequence shown as written
        p += taken;
    }
    return shown;
}

} // namespace

void handle_error(std::string & message, std::string_view expected, const char * first, const char * last,
                  const char * where, std::string_view what)
{
    const std::string_view shown = expected.empty() ? what : expected;
    std::string report;
    if (where < first || where > last) {
        // The grammars never report outside the text; say so rather than
        // quote a line that does not exist.
        report.append("At line 0: expected ").append(shown).append(".\n\n^");
        message = std::move(report);
        return;
    }

    std::size_t line = 1;
    const char * line_start = first;
    for (const char * p = first; p < where; ++p) {
        if (*p == '\n') {
            ++line;
            line_start = p + 1;
        }
    }
    const char * line_end = std::find_if(where, last, [](char c) { return c == '\r' || c == '\n'; });

    std::size_t caret = 0;
    const std::string quoted = quoted_line(line_start, line_end, where, caret);
    report.append("At line ").append(std::to_string(line)).append(": expected ").append(shown).append(".\n");
    report.append(quoted).append("\n");
    report.append(caret, ' ').append("^");
    message = std::move(report);
}

} // namespace yvo::query
