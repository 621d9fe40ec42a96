#pragma once

// The read round's tables, drawn from a seed: a schema of 1 to 12 columns of
// every type, the rows as pushed (runs of NULLs, each type's extremes, times
// from 1970 to the end of Arrow's nanosecond range), a shard size, and the
// cells every reader must give back for them.

#include <yvo/ts.h>
#include <yvo/value_records.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace yvo::readgen {

// One cell as a reader shows it: NULL, or the value. Symbols and strings
// are both text; a double is compared by its bits.
using cell = std::variant<std::monostate, double, std::int64_t, yvo_timespec_t, std::string>;

bool same_cell(const cell & a, const cell & b) noexcept;
std::string cell_text(const cell & c);

struct drawn_column
{
    std::string name;
    yvo_ts_column_type_t type = yvo_ts_column_double;
    // The values as pushed, by row (in push order), for the column's type.
    std::vector<double> doubles;
    std::vector<std::int64_t> integers;
    std::vector<yvo_timespec_t> times;
    std::vector<std::string> texts;
    // The views the push takes, over `texts` (an empty text keeps an address).
    std::vector<yvo_string_t> string_views;
    std::vector<yvo_blob_t> blob_views;

    // The cell a reader gives for row r (push order): NULL for the type's
    // null (NaN, the smallest int64, the null time, an empty text).
    cell expected(std::size_t row) const;
    const void * push_data() const noexcept;
};

struct drawn_table
{
    std::string name;
    // The table whose name the symbol tables take: the table's own, or the
    // one a twin copies (one schema, symbol tables included).
    std::string family;
    std::int64_t shard_ms = 0;
    std::vector<drawn_column> columns;
    // The row times as pushed (all different), and the push order of the
    // rows by time.
    std::vector<yvo_timespec_t> times;
    std::vector<std::size_t> by_time;

    // The span the rows lie in: [first time, last time + 1 ns); a day at
    // 2024 for a table without rows.
    yvo_ts_range_t span() const;
};

struct draw_limits
{
    std::size_t max_rows = 5'000;
    // At most this many rows in tables whose rows are spread over centuries
    // of small shards (each row a shard of its own).
    std::size_t max_spread_rows = 2'000;
};

// A table named `name` drawn by `random`. A twin has the same schema and
// shard size, and rows of its own.
drawn_table draw_table(std::mt19937_64 & random, const std::string & name, const draw_limits & limits);
drawn_table draw_twin(std::mt19937_64 & random, const drawn_table & of, const std::string & name,
                      const draw_limits & limits);

// The definition yvo_ts_create_ex takes, "$timestamp" first; symbol columns
// get a symbol table named after the table's family and the column.
std::vector<yvo_ts_column_info_ex_t> column_infos(const drawn_table & table,
                                                  std::vector<std::string> & symtables);

// Times compare by seconds then nanoseconds.
bool earlier(const yvo_timespec_t & a, const yvo_timespec_t & b) noexcept;

} // namespace yvo::readgen
