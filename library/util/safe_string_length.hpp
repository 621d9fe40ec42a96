#pragma once

#include <cstddef>
#include <cstring>

namespace yvo {

// Length of the text at `text`, reading at most `max` bytes; 0 for null.
inline std::size_t safe_string_length(const char * text, std::size_t max) noexcept
{
    return text == nullptr ? 0 : ::strnlen(text, max);
}

} // namespace yvo
