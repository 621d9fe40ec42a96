#include "util/escaped_string.hpp"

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

// Number of bytes of the sequence a lead byte starts; 0 for a byte that can
// never start one (continuation bytes, C0, C1, F5 to FF).
std::size_t sequence_length(unsigned char lead) noexcept
{
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool is_valid_code(char32_t code, std::size_t length) noexcept
{
    if (length == 3 && code < 0x800) return false;
    if (length == 4 && code < 0x10000) return false;
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    return code <= 0x10FFFF;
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
    const std::size_t length = sequence_length(lead);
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
    if (!is_valid_code(code, length)) return 0;
    return escape_code(code, out);
}

} // namespace yvo::util
