#include "util/escaped_string.hpp"
#include "util/utf8.hpp"

namespace yvo::util {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

std::size_t write_u_escape(char32_t code, char * out) noexcept
{
    out[0] = '\\';
    out[1] = 'u';
    out[2] = hex_digits[(code >> 12) & 0xF];
    out[3] = hex_digits[(code >> 8) & 0xF];
    out[4] = hex_digits[(code >> 4) & 0xF];
    out[5] = hex_digits[code & 0xF];
    return 6;
}

std::size_t write_short_escape(char letter, char * out) noexcept
{
    out[0] = '\\';
    out[1] = letter;
    return 2;
}

bool is_continuation(unsigned char byte) noexcept
{
    return (byte & 0xC0) == 0x80;
}

std::size_t escape_code(char32_t code, char * out) noexcept
{
    switch (code) {
    case '"':
        return write_short_escape('"', out);
    case '\\':
        return write_short_escape('\\', out);
    case 8:
        return write_short_escape('b', out);
    case 9:
        return write_short_escape('t', out);
    case 10:
        return write_short_escape('n', out);
    case 12:
        return write_short_escape('f', out);
    case 13:
        return write_short_escape('r', out);
    default:
        break;
    }
    if (code >= 32 && code < 127) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code <= 0xFFFF) return write_u_escape(code, out);
    const char32_t offset = code - 0x10000;
    const std::size_t high = write_u_escape(0xD800 + (offset >> 10), out);
    return high + write_u_escape(0xDC00 + (offset & 0x3FF), out + high);
}

} // namespace

std::size_t escape_next(std::string_view text, std::size_t & pos, char (&out)[max_escape_size]) noexcept
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = utf8_sequence_length(lead);
    if (length == 0) {
        ++pos;
        return 0;
    }
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (pos + k >= text.size()) {
            pos = text.size();
            return 0;
        }
        const auto byte = static_cast<unsigned char>(text[pos + k]);
        if (!is_continuation(byte)) {
            pos += k + 1;
            return 0;
        }
        code = (code << 6) | (byte & 0x3F);
    }
    pos += length;
    if (!is_valid_utf8_code(code, length)) return 0;
    return escape_code(code, out);
}

} // namespace yvo::util
