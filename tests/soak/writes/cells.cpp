#include "soak/writes/cells.hpp"

#include "support/time_literal.hpp"

#include <fmt/format.h>

namespace yvo::soak::writes {

const char * kind_text(column_kind kind)
{
    switch (kind) {
    case column_kind::int64:
        return "INT64";
    case column_kind::double_:
        return "DOUBLE";
    case column_kind::string:
        return "STRING";
    case column_kind::timestamp:
        return "TIMESTAMP";
    }
    return "?";
}

bool same_cell(const cell & a, const cell & b)
{
    return a == b;
}

std::optional<column_kind> kind_of(const cell & value)
{
    if (!value) return std::nullopt;
    switch (value->index()) {
    case 0:
        return column_kind::int64;
    case 1:
        return column_kind::double_;
    case 2:
        return column_kind::string;
    default:
        return column_kind::timestamp;
    }
}

namespace {

// The shortest text that reads back as the same double.
std::string double_text(double v)
{
    auto text = fmt::format("{}", v);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

} // namespace

namespace {

// A cell as a statement writes it, or as a CSV file holds it.
std::string cell_as(const cell & value, bool in_csv)
{
    if (!value) return in_csv ? "" : "NULL";
    return std::visit(
        [&](const auto & v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>)
                return std::to_string(v);
            else if constexpr (std::is_same_v<T, double>)
                return double_text(v);
            else if constexpr (std::is_same_v<T, std::string>)
                return in_csv ? "\"" + v + "\"" : "'" + v + "'";
            else
                return yvo::test::time_literal(v.seconds) + (in_csv ? "Z" : "");
        },
        *value);
}

} // namespace

std::string sql_literal(const cell & value)
{
    return cell_as(value, false);
}

std::string csv_text(const cell & value)
{
    return cell_as(value, true);
}

std::string quoted_name(const std::string & name)
{
    return name.starts_with("..") ? "\"" + name + "\"" : name;
}

std::string columns_text(const std::vector<column> & columns)
{
    std::string text;
    for (const auto & c : columns)
        text += fmt::format("{}{} {}", text.empty() ? "" : ", ", quoted_name(c.name), kind_text(c.kind));
    return text;
}

bool same_row(const row & a, const row & b)
{
    return a.second == b.second && a.cells == b.cells;
}

std::string row_text(const row & r)
{
    std::string text = "(" + yvo::test::time_literal(r.second);
    for (const auto & c : r.cells)
        text += ", " + cell_text(c);
    return text + ")";
}

} // namespace yvo::soak::writes
