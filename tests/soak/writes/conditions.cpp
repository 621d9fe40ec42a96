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
    if (a.shape == literal) return fmt::format("{} = {}", a.column, operand);
    if (a.shape == bare) return fmt::format("{} = {}", a.column, a.read_column());
    const char * symbol = a.shape == add ? "+" : a.shape == multiply ? "*" : a.shape == join ? "||" : ">";
    const auto & source = a.read_column();
    return a.literal_first ? fmt::format("{} = {} {} {}", a.column, operand, symbol, source)
                           : fmt::format("{} = {} {} {}", a.column, source, symbol, operand);
}

namespace {

value_kind kind_of_column(column_kind kind)
{
    switch (kind) {
    case column_kind::int64:
        return value_kind::int64;
    case column_kind::double_:
        return value_kind::double_;
    case column_kind::string:
        return value_kind::string;
    case column_kind::timestamp:
        return value_kind::timestamp;
    }
    return value_kind::none;
}

value_kind kind_of_cell(const cell & value)
{
    const auto kind = kind_of(value);
    return kind ? kind_of_column(*kind) : value_kind::null;
}

bool is_number(value_kind kind)
{
    return kind == value_kind::int64 || kind == value_kind::double_;
}

double as_double(const cell & value)
{
    if (const auto * i = std::get_if<std::int64_t>(&*value)) return static_cast<double>(*i);
    return std::get<double>(*value);
}

std::string as_text(const cell & value)
{
    if (const auto * i = std::get_if<std::int64_t>(&*value)) return std::to_string(*i);
    return std::get<std::string>(*value);
}

} // namespace

value_kind kind_of_value(const assignment & a, column_kind source)
{
    using enum assignment::form;
    if (a.shape == literal) return kind_of_cell(a.operand);
    if (a.shape == greater || a.shape == bare) return value_kind::none;
    const auto left = kind_of_column(source);
    const auto right = kind_of_cell(a.operand);
    if (right == value_kind::null) return value_kind::null;
    if (a.shape == join) {
        const auto joins = [](value_kind k) { return k == value_kind::string || k == value_kind::int64; };
        return joins(left) && joins(right) ? value_kind::string : value_kind::none;
    }
    if (left == value_kind::int64 && right == value_kind::int64) return value_kind::int64;
    // A time plus a time is the first moved by the second read as a span
    // from the epoch.
    if (a.shape == add && left == value_kind::timestamp && right == value_kind::timestamp)
        return value_kind::timestamp;
    return is_number(left) && is_number(right) ? value_kind::double_ : value_kind::none;
}

bool column_takes(column_kind column, value_kind value)
{
    if (value == value_kind::null) return true;
    if (value == value_kind::none) return false;
    const auto stored = kind_of_column(column);
    return value == stored || (stored == value_kind::double_ && value == value_kind::int64);
}

cell assigned(const assignment & a, const cell & before, column_kind target)
{
    using enum assignment::form;
    const auto stored_as = [&](cell value) -> cell {
        if (value && target == column_kind::double_)
            if (const auto * i = std::get_if<std::int64_t>(&*value)) return static_cast<double>(*i);
        return value;
    };
    if (a.shape == literal) return stored_as(a.operand);
    if (!before || !a.operand) return std::nullopt;
    if (a.shape == join) {
        const auto left = as_text(before);
        const auto right = as_text(a.operand);
        return a.literal_first ? right + left : left + right;
    }
    const auto * t = std::get_if<seconds_value>(&*before);
    const auto * u = std::get_if<seconds_value>(&*a.operand);
    if (t != nullptr && u != nullptr) return seconds_value{t->seconds + u->seconds};
    const auto * i = std::get_if<std::int64_t>(&*before);
    const auto * k = std::get_if<std::int64_t>(&*a.operand);
    if (i != nullptr && k != nullptr) {
        // Two's complement, as the nodes compute.
        const auto u = static_cast<std::uint64_t>(*i);
        const auto v = static_cast<std::uint64_t>(*k);
        return stored_as(static_cast<std::int64_t>(a.shape == add ? u + v : u * v));
    }
    const double x = as_double(before);
    const double y = as_double(a.operand);
    return a.shape == add ? x + y : x * y;
}

} // namespace yvo::soak::writes
