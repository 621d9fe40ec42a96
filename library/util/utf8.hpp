#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace yvo::util {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no
// truncated sequence. Zero bytes are valid characters.
bool is_valid_utf8(std::string_view text) noexcept;

inline bool is_valid_utf8(const char * data, std::size_t length) noexcept
{
    return data == nullptr ? length == 0 : is_valid_utf8(std::string_view{data, length});
}

// The bytes of the sequence a lead byte begins: 1 for ASCII, 2 to 4, or 0
// for a byte that begins none (continuation bytes, C0, C1, F5 to FF).
std::size_t utf8_sequence_length(unsigned char lead) noexcept;

// Whether the code point read from a sequence of `length` bytes is a
// character: no overlong form, no surrogate, nothing above U+10FFFF.
bool is_valid_utf8_code(char32_t code, std::size_t length) noexcept;

// Whether every byte is below 0x80.
bool is_ascii(std::string_view text) noexcept;

// The bytes of the character of the Unicode White_Space property that
// `text` starts with: 1 for the ASCII blanks (tab, line feed, vertical tab,
// form feed, carriage return, space), 2 or 3 for U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000; 0 when it
// starts with anything else (an invalid sequence included).
std::size_t unicode_space_length(std::string_view text) noexcept;

// The text as code points, one wide character each (a wchar_t holds any code
// point here), into `out` (its content replaced). A byte that begins no valid
// sequence (see is_valid_utf8) stands for itself as U+DC80 + (byte - 0x80), a
// lone surrogate that no valid text holds: every text decodes, each valid
// character is one code point, and two texts decode alike only when their
// bytes are alike.
void decode_code_points(std::string_view text, std::wstring & out);

} // namespace yvo::util
