#pragma once

// The tables the DuckDB check of query results pushes into the test cluster
// and writes as CSV for DuckDB: generated from fixed seeds, so both sides
// hold the same rows on every run.

#include <yvo/yvo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::duckdb_probe {

enum class column_kind
{
    real,
    integer,
    text,
    stamp,
    // A text stored as a code of the symbol table "<table>_symbols".
    symbol
};

// One column's values; only the vector of its kind is filled. NULL is a NaN
// double, INT64_MIN, the null timespec {INT64_MIN, INT64_MIN} or an absent
// string (a null data pointer), as the cluster stores them.
struct probe_column
{
    std::string name;
    column_kind kind = column_kind::real;
    std::vector<double> reals;
    std::vector<std::int64_t> integers;
    // Texts and symbols.
    std::vector<std::string> texts;
    std::vector<bool> text_present;
    std::vector<yvo_timespec_t> stamps;
    // A symbol column's symbol table; empty: the table's own, named after it.
    std::string symbol_table;
};

struct probe_table
{
    std::string name;
    // The SHARD_SIZE of its CREATE TABLE statement.
    std::string shard_size;
    // Row times in ascending order, each once but in `frames`, whose rows
    // share times.
    std::vector<yvo_timespec_t> times;
    std::vector<probe_column> columns;
};

// Every table of the check, the copies that DELETE and UPDATE cases change
// included.
std::vector<probe_table> make_probe_tables();

// "CREATE TABLE name ($timestamp TIMESTAMP, ...) SHARD_SIZE = ..."
std::string create_statement(const probe_table & table);

// Writes the table as CSV with a header: times as nanoseconds since the
// epoch, doubles in their shortest exact form, texts quoted, NULL as an
// empty unquoted field.
void write_csv(const probe_table & table, const std::string & path);

// The schema of every table as JSON, for the script that loads the CSV
// files into DuckDB: [{"name", "file", "columns": [{"name", "type"}]}].
std::string tables_json(const std::vector<probe_table> & tables);

} // namespace yvo::duckdb_probe
