#include "client/node_admin/json_text_forms.hpp"
#include "time/ascii_digit.hpp"

#include <limits>

namespace yvo::json::detail {

bool read_log_level_text(std::string_view text, yvo::log::level & out) noexcept
{
    for (int named = 0; named <= static_cast<int>(yvo::log::level::panic); ++named) {
        if (text == yvo::log::level_name(static_cast<yvo::log::level>(named))) {
            out = static_cast<yvo::log::level>(named);
            return true;
        }
    }
    // One word: no blank before, inside or after it.
    for (const char c : text) {
        if (c == ' ' || (c >= '\t' && c <= '\r')) return false;
    }
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    std::uint32_t number = 0;
    bool any_digit = false;
    for (; pos < text.size() && util::is_digit(text[pos]); ++pos) {
        any_digit = true;
        number = number * 10u + static_cast<std::uint32_t>(text[pos] - '0');
        // A level is one byte: a number beyond it is refused, never cut to its low bits.
        if (number > std::numeric_limits<std::uint8_t>::max()) return false;
    }
    if (!any_digit || (negative && number != 0)) return false;
    out = static_cast<yvo::log::level>(number);
    return true;
}

} // namespace yvo::json::detail
