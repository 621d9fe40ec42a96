#pragma once

#include <string_view>

namespace yvo {

// Hand-written readers step over fixed punctuation this way: on a mismatch
// `text` is left as it was, so the caller can try another form.
[[nodiscard]] inline bool consume_literal(std::string_view & text, std::string_view literal) noexcept
{
    if (!text.starts_with(literal)) return false;
    text.remove_prefix(literal.size());
    return true;
}

} // namespace yvo
