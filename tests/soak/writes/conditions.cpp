#include "soak/writes/conditions.hpp"

#include <fmt/format.h>

namespace yvo::soak::writes {

std::string condition_text(const condition & c)
{
    using enum condition::form;
    switch (c.shape) {
    case equal:
        return c.column + " = " + sql_literal(c.literal);
    case not_equal:
        return c.column + " != " + sql_literal(c.literal);
    case less:
        return c.column + " < " + sql_literal(c.literal);
    case greater:
        return c.column + " > " + sql_literal(c.literal);
    case is_null:
        return c.column + " IS NULL";
    case is_not_null:
        return c.column + " IS NOT NULL";
    case both:
    case either: {
        std::string text;
        for (const auto & part : c.parts)
            text += (text.empty() ? "(" : c.shape == both ? " AND " : " OR ") + condition_text(part);
        return text + ")";
    }
    case negated:
        return "NOT (" + condition_text(c.parts.front()) + ")";
    }
    return "?";
}

void named_columns(const condition & c, std::vector<std::string> & out)
{
    if (!c.column.empty()) out.push_back(c.column);
    for (const auto & part : c.parts)
        named_columns(part, out);
}

truth compare_cells(condition::form shape, const cell & value, const cell & literal)
{
    if (!value || !literal) return truth::unknown;
    const auto order = *value <=> *literal;
    bool held = false;
    switch (shape) {
    case condition::form::equal:
        held = order == 0;
        break;
    case condition::form::not_equal:
        held = order != 0;
        break;
    case condition::form::less:
        held = order < 0;
        break;
    case condition::form::greater:
        held = order > 0;
        break;
    default:
        break;
    }
    return held ? truth::yes : truth::no;
}

std::string assignment_text(const assignment & a)
{
    using enum assignment::form;
    const auto operand = sql_literal(a.operand);
    switch (a.shape) {
    case literal:
        return fmt::format("{} = {}", a.column, operand);
    case add:
        return fmt::format("{} = {} + {}", a.column, a.column, operand);
    case multiply:
        return fmt::format("{} = {} * {}", a.column, a.column, operand);
    case add_to_literal:
        return fmt::format("{} = {} + {}", a.column, operand, a.column);
    case multiply_literal:
        return fmt::format("{} = {} * {}", a.column, operand, a.column);
    case join:
        return fmt::format("{} = {} || {}", a.column, a.column, operand);
    }
    return "?";
}

bool literal_first(const assignment & a)
{
    return a.shape == assignment::form::add_to_literal || a.shape == assignment::form::multiply_literal;
}

cell assigned(const assignment & a, const cell & before)
{
    using enum assignment::form;
    if (a.shape == literal) return a.operand;
    if (!before || !a.operand) return std::nullopt;
    const bool adding = a.shape == add || a.shape == add_to_literal;
    if (const auto * i = std::get_if<std::int64_t>(&*before)) {
        const auto k = std::get<std::int64_t>(*a.operand);
        return adding ? *i + k : *i * k;
    }
    if (const auto * d = std::get_if<double>(&*before)) {
        const auto k = std::get<double>(*a.operand);
        return adding ? *d + k : *d * k;
    }
    if (const auto * s = std::get_if<std::string>(&*before)) return *s + std::get<std::string>(*a.operand);
    return std::nullopt;
}

} // namespace yvo::soak::writes
