#pragma once

#include <cstddef>
#include <string_view>

namespace yvo::util {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no
// truncated sequence. Zero bytes are valid characters.
bool is_valid_utf8(std::string_view text) noexcept;

inline bool is_valid_utf8(const char * data, std::size_t length) noexcept
{
    return data == nullptr ? length == 0 : is_valid_utf8(std::string_view{data, length});
}

} // namespace yvo::util
