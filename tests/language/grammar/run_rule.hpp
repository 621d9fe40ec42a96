#pragma once

#include "language/grammar/parse_context.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace yvo::query::grammar::testing {

// What one rule did on a text: matched or not, where it left the position,
// and for an expectation failure where it was raised and what the sink and
// the description said.
template <typename Value> struct outcome
{
    bool matched{false};
    Value value{};
    std::size_t end{0};
    std::optional<std::size_t> thrown_at;
    std::string sink;
    std::string description;
};

template <typename Value, typename Rule> outcome<Value> run(Rule rule, std::string_view text)
{
    std::string_view sink;
    parse_context context{text, &sink};
    outcome<Value> result;
    try {
        result.matched = rule(context, result.value);
    } catch (const expectation_failure & failure) {
        result.thrown_at = static_cast<std::size_t>(failure.where() - context.first);
        result.description = failure.what_text();
    }
    result.end = static_cast<std::size_t>(context.pos - context.first);
    result.sink = std::string{sink};
    return result;
}

} // namespace yvo::query::grammar::testing
