#pragma once

// The values of the write road's tables: a cell of one of the column kinds
// it writes, or NULL, and the texts a cell takes in a statement, a CSV file
// and a report.
//
// NULL is one value per kind, however it got into a row (a cell written as
// NULL, a column a push or an INSERT left out, a column ADD COLUMN made, an
// UPDATE that set NULL): the reference says a row pushed without a cell
// "has NULL there as well", and a duplicate is a row equal "in its time and
// every cell". Doubles compare exactly; the road draws no -0.0 and no NaN
// other than NULL, on which the reference is silent for deduplication.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace yvo::soak::writes {

enum class column_kind : std::uint8_t
{
    int64,
    double_,
    string,
    timestamp,
};

// "INT64", "DOUBLE", "STRING", "TIMESTAMP"
const char * kind_text(column_kind kind);

// A timestamp cell: whole seconds since the epoch.
struct seconds_value
{
    std::int64_t seconds = 0;
    auto operator<=>(const seconds_value &) const = default;
};

// No value: NULL. A string cell never holds the empty text, which is NULL.
using cell = std::optional<std::variant<std::int64_t, double, std::string, seconds_value>>;

bool same_cell(const cell & a, const cell & b);
// The kind of a cell; none for NULL.
std::optional<column_kind> kind_of(const cell & value);
// A literal of the query language: 3, 2.5, 'a', 2024-01-01T00:10:00, NULL.
std::string sql_literal(const cell & value);
// The cell of a CSV file as IMPORT reads it: an empty cell for NULL, a
// quoted text, a time with its zone.
std::string csv_text(const cell & value);
// For reports: as the literal.
inline std::string cell_text(const cell & value)
{
    return sql_literal(value);
}

struct column
{
    std::string name;
    column_kind kind = column_kind::int64;
    bool operator==(const column &) const = default;
};

// A row: its time and one cell per column of its table, in the table's
// order.
struct row
{
    std::int64_t second = 0;
    std::vector<cell> cells;
    // Set when an upsert put the row in the place of one at another time:
    // where it stands among the rows stored before at its time, the header
    // does not say (a read back shows it). Not part of the row's value.
    bool placed_elsewhere = false;
    bool operator==(const row & other) const { return second == other.second && cells == other.cells; }
};

// A table's or column's name as a statement writes it: in double quotes
// where it does not read as a word (a leading "..").
std::string quoted_name(const std::string & name);

// "a INT64, b DOUBLE"
std::string columns_text(const std::vector<column> & columns);

bool same_row(const row & a, const row & b);
std::string row_text(const row & r);

} // namespace yvo::soak::writes
