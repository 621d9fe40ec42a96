#include "util/utf8.hpp"

#include <utf8.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace yvo::util {

bool is_valid_utf8(std::string_view text) noexcept
{
    // Most texts a push carries are ASCII: eight bytes at a time while no
    // byte has its high bit, then the full check from the first that does.
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        if ((word & 0x8080808080808080ull) != 0) break;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80)
        ++at;
    return utf8::is_valid(text.begin() + static_cast<std::ptrdiff_t>(at), text.end());
}

bool is_ascii(std::string_view text) noexcept
{
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        if ((word & 0x8080808080808080ull) != 0) return false;
    }
    for (; at < text.size(); ++at)
        if (static_cast<unsigned char>(text[at]) >= 0x80) return false;
    return true;
}

std::size_t utf8_sequence_length(unsigned char lead) noexcept
{
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool is_valid_utf8_code(char32_t code, std::size_t length) noexcept
{
    if (length == 3 && code < 0x800) return false;
    if (length == 4 && code < 0x10000) return false;
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    return code <= 0x10FFFF;
}

namespace {

static_assert(sizeof(wchar_t) == 4, "a wide character holds a code point");

// The code point of the multi-byte sequence at `at` and its length, or a
// length of 0 where no valid one begins there.
std::pair<char32_t, std::size_t> utf8_code_point_at(std::string_view text, std::size_t at) noexcept
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = utf8_sequence_length(lead);
    if (length < 2 || text.size() - at < length) return {0, 0};
    char32_t point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if ((byte & 0xC0) != 0x80) return {0, 0};
        point = point << 6 | (byte & 0x3F);
    }
    if (!is_valid_utf8_code(point, length)) return {0, 0};
    return {point, length};
}

} // namespace

std::size_t unicode_space_length(std::string_view text) noexcept
{
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) return lead == ' ' || (lead >= '\t' && lead <= '\r') ? 1 : 0;
    const auto [point, length] = utf8_code_point_at(text, 0);
    const bool space = point == 0x85 || point == 0xA0 || point == 0x1680 ||
                       (point >= 0x2000 && point <= 0x200A) || point == 0x2028 || point == 0x2029 ||
                       point == 0x202F || point == 0x205F || point == 0x3000;
    return space ? length : 0;
}

void decode_code_points(std::string_view text, std::wstring & out)
{
    out.clear();
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            out.push_back(static_cast<wchar_t>(byte));
            ++at;
            continue;
        }
        const auto [point, length] = utf8_code_point_at(text, at);
        if (length == 0) {
            out.push_back(static_cast<wchar_t>(0xDC00 + byte));
            ++at;
        } else {
            out.push_back(static_cast<wchar_t>(point));
            at += length;
        }
    }
}

} // namespace yvo::util
