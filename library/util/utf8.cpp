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
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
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

namespace {

static_assert(sizeof(wchar_t) == 4, "a wide character holds a code point");

bool is_utf8_continuation_byte(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

// The code point of the sequence at `at` and its length, or a length of 0
// where no valid sequence begins there.
std::pair<char32_t, std::size_t> utf8_code_point_at(std::string_view text, std::size_t at) noexcept
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    const std::size_t left = text.size() - at;
    std::size_t length = 0;
    char32_t point = 0;
    char32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
        lowest = 0x10000;
    } else {
        return {0, 0};
    }
    if (left < length) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_utf8_continuation_byte(byte(i))) return {0, 0};
        point = point << 6 | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and what lies above U+10FFFF.
    if (point < lowest || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return {0, 0};
    return {point, length};
}

} // namespace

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
