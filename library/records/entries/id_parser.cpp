// The three text forms of an identifier: "random", "position/count" and
// "w3-w2-w1-w0". Forms are tried in that order; the first that matches the
// beginning of the text is taken and must then reach the end of the text.

#include "records/entries/id.hpp"
#include "time/ascii_digit.hpp"
#include "util/consume_literal.hpp"

#include <boost/system/errc.hpp>

#include <optional>

namespace yvo {
namespace {

constexpr std::uint64_t max_word = ~std::uint64_t{0};

std::optional<unsigned> digit_value(char c, unsigned base) noexcept
{
    unsigned value = 16;
    if (util::is_digit(c))
        value = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
        value = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        value = static_cast<unsigned>(c - 'A' + 10);
    if (value >= base) return std::nullopt;
    return value;
}

// One or more digits of `base` forming a value that fits 64 bits. A value
// that would not fit is no match (never wrapped).
std::optional<std::uint64_t> read_number(std::string_view & text, unsigned base) noexcept
{
    std::uint64_t value = 0;
    std::size_t used = 0;
    for (; used < text.size(); ++used) {
        const auto digit = digit_value(text[used], base);
        if (!digit) break;
        if (value > (max_word - *digit) / base) return std::nullopt;
        value = value * base + *digit;
    }
    if (used == 0) return std::nullopt;
    text.remove_prefix(used);
    return value;
}

// Each reader returns whether its form matched the beginning of `text`,
// leaving in `text` what follows the form.
bool read_random(std::string_view & text, id & target) noexcept
{
    if (!consume_literal(text, "random")) return false;
    target = {};
    return true;
}

bool read_positional(std::string_view & text, id & target) noexcept
{
    std::string_view rest = text;
    const auto position = read_number(rest, 10);
    if (!position || !consume_literal(rest, "/")) return false;
    const auto count = read_number(rest, 10);
    if (!count) return false;
    target = id::positional(*position, *count);
    text = rest;
    return true;
}

bool read_exact(std::string_view & text, id & target) noexcept
{
    std::string_view rest = text;
    std::uint64_t words[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (i != 0 && !consume_literal(rest, "-")) return false;
        const auto word = read_number(rest, 16);
        if (!word) return false;
        words[i] = *word;
    }
    target = id{.w0 = words[3], .w1 = words[2], .w2 = words[1], .w3 = words[0]};
    text = rest;
    return true;
}

} // namespace

boost::system::error_code parse_id(std::string_view text, id & target)
{
    const bool matched =
        read_random(text, target) || read_positional(text, target) || read_exact(text, target);
    if (!matched || !text.empty())
        return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    return {};
}

} // namespace yvo
