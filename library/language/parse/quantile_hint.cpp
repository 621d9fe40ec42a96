#include "language/parse/quantile_hint.hpp"

#include "language/parse/hint_text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <vector>

namespace yvo::query {

namespace {

using namespace hint_text;

// A written argument longer than this is not quoted back.
constexpr std::size_t quoted_length = 40;

std::string_view trimmed(std::string_view text) noexcept
{
    return trim_blanks_back(skip_blanks(text));
}

// The arguments of the call whose bracket opens at `open`, split at its own
// commas; none when the bracket never closes.
std::optional<std::vector<std::string_view>> call_arguments(std::string_view text, std::size_t open)
{
    std::vector<std::string_view> arguments;
    int depth = 0;
    std::size_t begin = open + 1;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (!skip_quoted(text, i)) return std::nullopt;
        const char c = text[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            arguments.push_back(trimmed(text.substr(begin, i - begin)));
            return arguments;
        } else if (c == ',' && depth == 1) {
            arguments.push_back(trimmed(text.substr(begin, i - begin)));
            begin = i + 1;
        }
    }
    return std::nullopt;
}

// A number literal with a decimal point or an exponent, unsigned, as the
// grammar reads a double: .5, 1., 0.25, 5e-1.
bool is_real_literal(std::string_view text) noexcept
{
    bool digits = false;
    bool point = false;
    bool exponent = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (is_digit(c)) {
            digits = true;
        } else if (c == '.' && !point && !exponent) {
            point = true;
        } else if ((c == 'e' || c == 'E') && digits && !exponent) {
            exponent = true;
            if (i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) ++i;
            if (i + 1 >= text.size() || !is_digit(text[i + 1])) return false;
        } else {
            return false;
        }
    }
    return digits && (point || exponent);
}

bool is_level(std::string_view text) noexcept
{
    if (!is_real_literal(text)) return false;
    double value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    return failure == std::errc{} && end == text.data() + text.size() && value >= 0.0 && value <= 1.0;
}

bool is_method(std::string_view text) noexcept
{
    for (const std::string_view method : {"HISTOGRAM", "QDIGEST", "TDIGEST"})
        if (text.size() == method.size() && starts_with_word(text, method)) return true;
    return false;
}

std::string quoted(std::string_view text)
{
    if (text.size() > quoted_length) return "the one written";
    return fmt::format("'{}'", text);
}

std::string arguments_hint(const std::vector<std::string_view> & arguments)
{
    const std::string_view column =
        !arguments.empty() && !arguments[0].empty() && arguments[0].size() <= quoted_length ? arguments[0]
                                                                                            : "x";
    if (arguments.size() != 2 && arguments.size() != 3)
        return fmt::format("quantile takes a column, a level from 0.0 to 1.0 and, if wanted, a method: "
                           "quantile({0}, 0.9) or quantile({0}, 0.9, tdigest).",
                           column);
    const std::string_view level = arguments[1];
    if (level == "0" || level == "1")
        return fmt::format("quantile's level is a number with a decimal point, from 0.0 to 1.0: "
                           "quantile({0}, {1}.0), not quantile({0}, {1}).",
                           column, level);
    if (!is_level(level))
        return fmt::format(
            "quantile's level is a number literal with a decimal point, from 0.0 to 1.0, as in "
            "quantile({}, 0.9); {} is not one.",
            column, quoted(level));
    if (arguments.size() == 3 && !is_method(arguments[2]))
        return fmt::format("quantile's method is histogram (the default), qdigest or tdigest; {} is none of "
                           "them.",
                           quoted(arguments[2]));
    return {};
}

} // namespace

std::string quantile_call_hint(std::string_view text, std::size_t where)
{
    if (where > text.size()) return {};
    int depth = 0;
    for (std::size_t i = where; i < text.size(); ++i) {
        if (!skip_quoted(text, i)) return {};
        const char c = text[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        const char previous = i > 0 ? text[i - 1] : ' ';
        if (is_word_char(previous) || previous == '$' || previous == '.' || !is_letter(c)) continue;
        const std::string_view rest = text.substr(i);
        const std::string_view name = word_at(rest);
        // The select list ends at FROM.
        if (depth <= 0 && name.size() == 4 && starts_with_word(name, "FROM")) return {};
        if (name.size() == 8 && starts_with_word(name, "QUANTILE")) {
            const std::string_view after = skip_blanks(rest.substr(name.size()));
            if (!after.starts_with('(')) return {};
            const auto arguments = call_arguments(text, text.size() - after.size());
            return arguments ? arguments_hint(*arguments) : std::string{};
        }
        i += name.size() - 1;
    }
    return {};
}

} // namespace yvo::query
