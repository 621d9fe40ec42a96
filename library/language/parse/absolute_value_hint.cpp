#include "language/parse/absolute_value_hint.hpp"

#include "language/parse/hint_text.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>

namespace yvo::query {

namespace hint_text {
namespace {

constexpr std::string_view missing_abs = "'abs' is not a function of the language";

// abs(name) op number, as a condition writes it.
struct bounded_magnitude
{
    std::string_view column;
    std::string_view op;
    std::string_view bound;
    bool last; // nothing but an optional ';' after it
};

std::string_view unsigned_number_at(std::string_view text) noexcept
{
    std::size_t end = 0;
    bool point = false;
    while (end < text.size() && (is_digit(text[end]) || (text[end] == '.' && !point))) {
        point = point || text[end] == '.';
        ++end;
    }
    if (end == 0 || !is_digit(text[0]) || (end < text.size() && is_word_char(text[end]))) return {};
    return text.substr(0, end);
}

std::optional<bounded_magnitude> bounded_magnitude_at(std::string_view call)
{
    std::string_view rest = skip_blanks(call.substr(3));
    if (!rest.starts_with('(')) return {};
    rest = skip_blanks(rest.substr(1));
    const std::string_view column = word_at(rest);
    if (column.empty() || is_digit(column.front())) return {};
    rest = skip_blanks(rest.substr(column.size()));
    if (!rest.starts_with(')')) return {};
    rest = skip_blanks(rest.substr(1));
    static constexpr std::array<std::string_view, 4> operators{">=", "<=", ">", "<"};
    for (const std::string_view op : operators) {
        if (!rest.starts_with(op)) continue;
        rest = skip_blanks(rest.substr(op.size()));
        const std::string_view bound = unsigned_number_at(rest);
        if (bound.empty()) return {};
        rest = skip_blanks(rest.substr(bound.size()));
        return bounded_magnitude{column, op, bound, rest.empty() || rest == ";"};
    }
    return {};
}

} // namespace
} // namespace hint_text

std::string absolute_value_hint(std::string_view call, bool in_condition, bool alone)
{
    using namespace hint_text;
    const auto magnitude = in_condition ? bounded_magnitude_at(call) : std::nullopt;
    if (!magnitude)
        return fmt::format(
            "{}: IF x < 0 THEN -x ELSE x gives the absolute value in a select list; a condition "
            "takes no IF, and abs(x) > 5 is written x > 5 OR x < -5.",
            missing_abs);
    const auto & [column, op, bound, last] = *magnitude;
    // Beyond the bound on either side, or within it on both.
    const bool outside = op.starts_with('>');
    const std::string_view mirrored = outside ? (op == ">" ? "<" : "<=") : (op == "<" ? ">" : ">=");
    std::string written = fmt::format("{} {} {} {} {} {} -{}", column, op, bound, outside ? "OR" : "AND",
                                      column, mirrored, bound);
    // Beside other conditions (or after NOT) the pair keeps its parentheses.
    if (!(alone && last)) written = fmt::format("({})", written);
    return fmt::format("{}, and a condition takes no IF: abs({}) {} {} is written {}.", missing_abs, column,
                       op, bound, written);
}

} // namespace yvo::query
