// ~, !~, ~* and !~*: whole-text matches of a compiled pattern. Case lives in
// the compiled pattern, so the four share one path and the no_ forms negate.
// An empty string or symbol is NULL, whose match is unknown in either form
// (selects no row), as the nodes read it in WHERE; an empty blob is matched
// like any other value. A match the engine gives up on (a pathological
// pattern) fails the evaluation instead of reading as no.

#include "query_results/expressions/element_runs.hpp"
#include "query_results/expressions/operators.hpp"

#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace yvo::query {
namespace {

bool matches(const regex & pattern, std::string_view text, bool negated)
{
    const std::optional<bool> m = pattern.try_match(text);
    if (!m.has_value()) throw std::runtime_error("The pattern is too complex to match");
    return *m != negated;
}

} // namespace

evaluator_value pattern_match(operation op, const evaluator_value & left, const evaluator_value & right)
{
    require(op, left, right);
    const regex & pattern = *std::get<regex_reference>(right).value;
    const bool negated = op == operation::no_match || op == operation::no_insensitive_match;
    return std::visit(
        [&](const auto & side) -> evaluator_value {
            using S = std::decay_t<decltype(side)>;
            constexpr bool empty_is_null = !std::is_same_v<S, std::span<const blob_value>>;
            const auto known_match = [&](std::string_view text) {
                if (empty_is_null && text.empty()) return false;
                return matches(pattern, text, negated);
            };
            if constexpr (is_repeated<S>)
                return known_match(side.value);
            else
                return column_condition_type::per_rows(raw_timeseries_bitmap::from_rows(
                    side.size(), [&](std::size_t i) { return known_match(bytes_of(side[i])); }));
        },
        text_of(left));
}

} // namespace yvo::query
