// Our side of the DuckDB check of COPY and IMPORT, through yvo_query against
// an in-process test cluster whose table "t" is ($timestamp, x double,
// i int64, s string, ts timestamp):
//   copy <file> csv|parquet <codec option>  pushes a fixed set of rows, COPYs
//       them into <file> and prints the rows it pushed;
//   import <file> csv|tsv|parquet           IMPORTs <file> and prints the rows
//       the cluster stored;
//   group <file>                            pushes rows of four keys over many
//       shards, COPYs them beside <file> and prints the answers of grouped
//       SELECTs;
//   trip <file>                             pushes rows of NULLs of every
//       kind, infinities and texts that need quotes into "trip" ($timestamp,
//       x double, i int64, s string, b blob, ts timestamp), COPYs them into
//       <file>.csv and <file>.tsv, IMPORTs each file into a new table and
//       prints the rows pushed and, per file, the rows stored where they
//       differ from the source;
//   ttl <file> csv|parquet                  the rows of copy, half of them
//       (every other one) pushed before the table's time to live is set to
//       30 days and half after, so that the change meets a table that holds
//       rows, COPYed into <file>; prints the rows pushed;
//   backup <file>                           the same through <file>.csv,
//       <file>.tsv and <file>.parquet, each restored into a fresh cluster,
//       over every column kind at the ends of its range (backup_rows).
//   held <dir>                              COPYs held between two of their
//       reads while another client changes the table (held_copies.cpp).
// Rows are printed as JSON by time, one array of values per column: times as
// decimal nanoseconds, integers as decimal strings, doubles as numbers, NULL
// as null.

#include "held_copies.hpp"
#include "node/test_node.hpp"
#include "probe_json.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using yvo::duckdb_probe::json_double;
using yvo::duckdb_probe::json_text;

constexpr std::int64_t probe_rows = 5000;
constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

boost::asio::const_buffer column_name(std::string_view text)
{
    return {text.data(), text.size()};
}

std::string json_time(std::int64_t seconds, std::int64_t nanoseconds)
{
    if (seconds == INT64_MIN && nanoseconds == INT64_MIN) return "null";
    return fmt::format("\"{}\"", static_cast<__int128>(seconds) * 1'000'000'000 + nanoseconds);
}

struct probe_cluster
{
    yvo::test_node::cluster nodes{yvo::test_node::cluster_options{3, 0}};
    yvo_handle_t handle = yvo_open_tcp();

    probe_cluster()
    {
        yvo::kernel::ts_root schema;
        schema.shard_size = std::chrono::milliseconds{86'400'000};
        schema.columns = {{column_name("x"), yvo::kernel::column_type::double_, 0, {}},
                          {column_name("i"), yvo::kernel::column_type::int64, 1, {}},
                          {column_name("s"), yvo::kernel::column_type::string, 2, {}},
                          {column_name("ts"), yvo::kernel::column_type::timestamp, 3, {}}};
        nodes.tables().put("t", schema);
        if (handle == nullptr) throw std::runtime_error("cannot open a handle");
        if (yvo_connect(handle, nodes.uri().c_str()) != yvo_e_ok) throw std::runtime_error("cannot connect");
    }
    ~probe_cluster() { yvo_close(handle); }

    // One transactional push of rows of the probe's columns into `table`.
    void push(const char * table, std::vector<yvo_timespec_t> & times, std::vector<double> & reals,
              std::vector<std::int64_t> & ints, std::vector<yvo_string_t> & strings,
              std::vector<yvo_timespec_t> & stamps)
    {
        const yvo_exp_batch_push_column_t columns[4] = {{"x", yvo_ts_column_double, reals.data()},
                                                        {"i", yvo_ts_column_int64, ints.data()},
                                                        {"s", yvo_ts_column_string, strings.data()},
                                                        {"ts", yvo_ts_column_timestamp, stamps.data()}};
        yvo_exp_batch_push_table_t pushed{};
        pushed.name = table;
        pushed.data = {times.size(), 4, times.data(), columns};
        if (yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &pushed, nullptr, 1) != yvo_e_ok)
            throw std::runtime_error("push failed");
    }

    void query(const std::string & text)
    {
        yvo_query_result_t * result = nullptr;
        const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
        std::string message;
        if (result != nullptr) {
            message.assign(result->error_message.data, result->error_message.length);
            yvo_release(handle, result);
        }
        if (code != yvo_e_ok) throw std::runtime_error(fmt::format("{}: 0x{:08X} {}", text, code, message));
        if (!message.empty()) std::cerr << message << "\n";
    }
};

// The rows as JSON columns, in the order given.
struct json_columns
{
    std::vector<std::string> names{"$timestamp", "x", "i", "s", "ts"};
    std::vector<std::string> cells = std::vector<std::string>(5);
    std::int64_t rows = 0;

    void add(const std::vector<std::string> & row)
    {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (rows != 0) cells[c] += ",";
            cells[c] += row[c];
        }
        ++rows;
    }

    void print() const
    {
        std::cout << "{\"rows\":" << rows << ",\"columns\":[";
        for (std::size_t c = 0; c < names.size(); ++c)
            std::cout << (c ? "," : "") << "{\"name\":" << json_text(names[c]) << ",\"values\":[" << cells[c]
                      << "]}";
        std::cout << "]}\n";
    }
};

// `ttl_between`: the rows go in two pushes, every other row, with a change
// of the table's time to live between them.
int copy_rows(const std::string & path, const std::string & format, int option, bool ttl_between = false)
{
    probe_cluster c;
    if (format == "parquet" && yvo_option_set_parquet_compression(
                                   c.handle, static_cast<yvo_parquet_compression_t>(option)) != yvo_e_ok)
        throw std::runtime_error("cannot set the Parquet codec");

    std::vector<yvo_timespec_t> times;
    std::vector<double> reals;
    std::vector<std::int64_t> ints;
    std::vector<std::string> texts;
    std::vector<yvo_string_t> strings;
    std::vector<yvo_timespec_t> stamps;
    json_columns json;
    for (std::int64_t r = 0; r < probe_rows; ++r) {
        times.push_back({first_second + r * 37, (r * 7919) % 1'000'000'000});
        reals.push_back(static_cast<double>(r * 3 - 7000) / 8);
        ints.push_back(r * r * 104'729 - 1'000'000'000);
        texts.push_back(fmt::format("row {} of {}", r, r % 13));
        const bool null_stamp = r % 9 == 0;
        stamps.push_back(null_stamp ? yvo_timespec_t{INT64_MIN, INT64_MIN}
                                    : yvo_timespec_t{first_second - r * 86'400, (r % 1000) * 1000});
        json.add({json_time(times.back().tv_sec, times.back().tv_nsec), json_double(reals.back()),
                  fmt::format("\"{}\"", ints.back()), json_text(texts.back()),
                  json_time(stamps.back().tv_sec, stamps.back().tv_nsec)});
    }
    for (const auto & text : texts)
        strings.push_back({text.data(), text.size()});
    // A table made by CREATE TABLE, which ALTER TABLE finds, for the change.
    const std::string table = ttl_between ? "moved" : "t";
    if (!ttl_between) {
        c.push("t", times, reals, ints, strings, stamps);
    } else {
        c.query(
            "CREATE TABLE moved ($timestamp TIMESTAMP, x DOUBLE, i INT64, s STRING, ts TIMESTAMP) SHARD_SIZE "
            "= 1d");
        for (int half = 0; half < 2; ++half) {
            const auto keep = [&](auto values) {
                decltype(values) kept;
                for (std::size_t r = static_cast<std::size_t>(half); r < values.size(); r += 2)
                    kept.push_back(values[r]);
                return kept;
            };
            auto t = keep(times);
            auto x = keep(reals);
            auto i = keep(ints);
            auto s = keep(strings);
            auto ts = keep(stamps);
            c.push("moved", t, x, i, s, ts);
            if (half == 0) c.query("ALTER TABLE moved SET TTL 30d");
        }
    }
    c.query(fmt::format("COPY (SELECT $timestamp, x, i, s, ts FROM {}) INTO '{}' FORMAT {}", table, path,
                        format == "parquet" ? "PARQUET" : "CSV"));
    json.print();
    return 0;
}

std::string stored_time(const yvo::test_node::pushed_row & row, const std::string & name)
{
    const auto found = row.cells.find(name);
    if (found == row.cells.end()) return "null";
    // "seconds.nanoseconds"
    const auto dot = found->second.find('.');
    return json_time(std::stoll(found->second.substr(0, dot)), std::stoll(found->second.substr(dot + 1)));
}

// The rows a table holds over every node, by time.
std::vector<yvo::test_node::pushed_row> stored_rows(probe_cluster & c, const std::string & table)
{
    std::vector<yvo::test_node::pushed_row> rows;
    for (std::size_t n = 0; n < c.nodes.size(); ++n) {
        const auto part = c.nodes.pushes(n).rows(table);
        rows.insert(rows.end(), part.begin(), part.end());
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto & a, const auto & b) { return a.time_ns < b.time_ns; });
    return rows;
}

int import_rows(const std::string & path, const std::string & format)
{
    probe_cluster c;
    const char * format_option = format == "parquet" ? ", format = parquet"
                                 : format == "tsv"   ? ", format = TSV"
                                                     : "";
    c.query(fmt::format("IMPORT INTO t FILES (uris = ['{}']{})", path, format_option));
    const std::vector<yvo::test_node::pushed_row> rows = stored_rows(c, "t");
    json_columns json;
    for (const auto & row : rows) {
        const auto cell = [&](const char * name) -> const std::string * {
            const auto found = row.cells.find(name);
            return found == row.cells.end() ? nullptr : &found->second;
        };
        const std::string * x = cell("x");
        const std::string * i = cell("i");
        const std::string * s = cell("s");
        json.add({fmt::format("\"{}\"", row.time_ns),
                  x ? json_double(std::bit_cast<double>(std::stoll(*x))) : "null",
                  i && *i != "-9223372036854775808" ? fmt::format("\"{}\"", *i) : "null",
                  s ? json_text(*s) : "null", stored_time(row, "ts")});
    }
    json.print();
    return 0;
}

// One result cell as JSON: int64 values as decimal strings, counts and
// doubles as numbers, times as decimal nanoseconds, NULL as null.
std::string json_cell(const yvo_point_result_t & cell)
{
    switch (cell.type) {
    case yvo_query_result_int64:
        return fmt::format("\"{}\"", static_cast<std::int64_t>(cell.payload[0]));
    case yvo_query_result_count:
        return fmt::format("{}", cell.payload[0]);
    case yvo_query_result_double:
        return json_double(std::bit_cast<double>(cell.payload[0]));
    case yvo_query_result_timestamp:
        return json_time(static_cast<std::int64_t>(cell.payload[0]),
                         static_cast<std::int64_t>(cell.payload[1]));
    case yvo_query_result_string:
    case yvo_query_result_blob:
        return json_text(
            {reinterpret_cast<const char *>(cell.payload[0]), static_cast<std::size_t>(cell.payload[1])});
    default:
        return "null";
    }
}

// The rows of a statement's answer as a JSON array of row arrays.
std::string json_answer(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
    if (code != yvo_e_ok || result == nullptr) {
        yvo_release(handle, result);
        throw std::runtime_error(fmt::format("{}: 0x{:08X}", text, code));
    }
    std::string rows;
    for (std::size_t r = 0; r < result->row_count; ++r) {
        rows += r ? ",[" : "[";
        for (std::size_t c = 0; c < result->column_count; ++c)
            rows += (c ? "," : "") + json_cell(result->rows[r][c]);
        rows += "]";
    }
    yvo_release(handle, result);
    return "[" + rows + "]";
}

// Pushes rows of four keys over 55 one-day shards into t, and one shard of
// one key into u (a second table of the same columns), COPYs both into
// <file>.t.csv and <file>.u.csv, and prints the answers of grouped
// statements: {"answers":[{"statement":..., "rows":[[...],...]}, ...]}.
int group_rows(const std::string & path)
{
    probe_cluster c;
    c.query(
        "CREATE TABLE u ($timestamp TIMESTAMP, x DOUBLE, i INT64, s STRING, ts TIMESTAMP) SHARD_SIZE = 1d");
    const std::vector<std::string> keys{"north", "east", "south", "west"};
    const auto fill = [&](const char * table, std::int64_t days, std::size_t key_count, std::int64_t seed) {
        std::vector<yvo_timespec_t> times, stamps;
        std::vector<double> reals;
        std::vector<std::int64_t> ints;
        std::vector<yvo_string_t> strings;
        for (std::int64_t day = 0; day < days; ++day)
            for (std::int64_t r = 0; r < 6; ++r) {
                const std::int64_t n = seed + day * 6 + r;
                const std::string & key = keys[static_cast<std::size_t>(n * 7 % 11) % key_count];
                times.push_back({first_second + day * 86'400 + r * 3'607, (n * 7919) % 1'000'000'000});
                reals.push_back(static_cast<double>(n % 97) / 4 - 10);
                ints.push_back(n * n * 31 - 5'000);
                strings.push_back({key.data(), key.size()});
                stamps.push_back({first_second - n * 60, 0});
            }
        c.push(table, times, reals, ints, strings, stamps);
    };
    fill("t", 55, keys.size(), 0);
    fill("u", 1, 1, 1000);
    for (const char * table : {"t", "u"})
        c.query(fmt::format("COPY (SELECT $timestamp, x, i, s, ts FROM {0}) INTO '{1}.{0}.csv' FORMAT CSV",
                            table, path));

    const std::vector<std::string> statements{
        "SELECT s, count(x), sum(i), min(x), max(x), first(i), last(i) FROM t GROUP BY s",
        "SELECT $timestamp, s, count(x), sum(i) FROM t GROUP BY s, 1d",
        "SELECT $timestamp, count(x), sum(i), max(x) FROM t GROUP BY 7d",
        "SELECT count(x), sum(i), min(i), max(i) FROM t",
        "SELECT s, count(x), sum(i), min(i) FROM t, u GROUP BY s",
        "SELECT count(x), sum(i) FROM t, u",
    };
    std::cout << "{\"answers\":[";
    for (std::size_t n = 0; n < statements.size(); ++n)
        std::cout << (n ? "," : "") << "{\"statement\":" << json_text(statements[n])
                  << ",\"rows\":" << json_answer(c.handle, statements[n]) << "}";
    std::cout << "]}\n";
    return 0;
}

// A blob's bytes as upper-case hex, as DuckDB's hex() gives them.
std::string json_hex(const std::string & bytes)
{
    std::string out = "\"";
    for (const unsigned char byte : bytes)
        out += fmt::format("{:02X}", byte);
    return out + "\"";
}

// A stored row of "trip" and the tables IMPORT fills from its files, as
// JSON cells in the order $timestamp, x, i, s, b, ts; NULL of every kind,
// stored or absent, as null; doubles exactly, blobs in hex.
std::vector<std::string> trip_cells(const yvo::test_node::pushed_row & row)
{
    const auto cell = [&](const char * name) -> const std::string * {
        const auto found = row.cells.find(name);
        return found == row.cells.end() || found->second.empty() ? nullptr : &found->second;
    };
    const std::string * x = cell("x");
    const std::string * i = cell("i");
    return {fmt::format("\"{}\"", row.time_ns),
            x ? json_double(std::bit_cast<double>(std::stoll(*x))) : "null",
            i && *i != "-9223372036854775808" ? fmt::format("\"{}\"", *i) : "null",
            cell("s") ? json_text(*cell("s")) : "null",
            cell("b") ? json_hex(*cell("b")) : "null",
            stored_time(row, "ts")};
}

// The cells of `back` that differ from those of `source`, row by row, as
// JSON texts joined by commas.
std::string trip_differences(const std::vector<yvo::test_node::pushed_row> & source,
                             const std::vector<yvo::test_node::pushed_row> & back,
                             const std::vector<std::string> & names)
{
    std::string differences;
    for (std::size_t r = 0; r < std::min(source.size(), back.size()); ++r) {
        const std::vector<std::string> want = trip_cells(source[r]);
        const std::vector<std::string> got = trip_cells(back[r]);
        for (std::size_t k = 0; k < want.size(); ++k)
            if (want[k] != got[k])
                differences += (differences.empty() ? "" : ",") +
                               json_text(fmt::format("row {} {}: {} in the source, {} imported", r, names[k],
                                                     want[k], got[k]));
    }
    return differences;
}

// The columns of a table of the trip's kinds ($timestamp, x double, i int64,
// s string, b blob, ts timestamp), row by row.
struct trip_columns
{
    std::vector<yvo_timespec_t> times, stamps;
    std::vector<double> reals;
    std::vector<std::int64_t> ints;
    std::vector<yvo_string_t> strings;
    std::vector<yvo_blob_t> blobs;

    // One transactional push into `table`.
    void push(yvo_handle_t handle, const char * table)
    {
        const yvo_exp_batch_push_column_t columns[5] = {{"x", yvo_ts_column_double, reals.data()},
                                                        {"i", yvo_ts_column_int64, ints.data()},
                                                        {"s", yvo_ts_column_string, strings.data()},
                                                        {"b", yvo_ts_column_blob, blobs.data()},
                                                        {"ts", yvo_ts_column_timestamp, stamps.data()}};
        yvo_exp_batch_push_table_t pushed{};
        pushed.name = table;
        pushed.data = {times.size(), 5, times.data(), columns};
        if (yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &pushed, nullptr, 1) != yvo_e_ok)
            throw std::runtime_error("push failed");
    }
};

// Rows of a table of the trip's kinds as JSON columns (trip_cells).
json_columns trip_json(const std::vector<yvo::test_node::pushed_row> & rows)
{
    json_columns json;
    json.names = {"$timestamp", "x", "i", "s", "b", "ts"};
    json.cells.resize(json.names.size());
    for (const auto & row : rows)
        json.add(trip_cells(row));
    return json;
}

// {"source": rows as JSON columns, "imports": [{"file", "rows", "differences":
// [texts]}, ...]}; beside the files of every column, those of x, s and ts
// alone (<path>.x.csv, ...), and of ts alone in the escaped form
// (<path>.ts.escaped.csv).
int trip_rows(const std::string & path)
{
    probe_cluster c;
    const char * columns =
        "($timestamp TIMESTAMP, x DOUBLE, i INT64, s STRING, b BLOB, ts TIMESTAMP) SHARD_SIZE = 1d";
    for (const char * table : {"trip", "trip_csv", "trip_tsv"})
        c.query(fmt::format("CREATE TABLE {} {}", table, columns));

    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr std::int64_t null_int = INT64_MIN;
    struct trip_row
    {
        double x;
        std::int64_t i;
        const char * s;
        const char * b;
        bool null_stamp;
    };
    // Texts of one to four bytes per character, delimiters of both formats,
    // quotes, line feeds and CR LF; NULLs in every column.
    const trip_row table[] = {
        {1.5, 42, "plain", "blob", false},
        {nan, null_int, nullptr, nullptr, true},
        {inf, -7, "a,b", "tab\there", false},
        {-inf, INT64_MAX, "say \"hi\"", "\"", false},
        {0.1 + 0.2, null_int, "line\nbreak", "two\r\nlines", true},
        {-2.5e-300, INT64_MIN + 1, "caf\xC3\xA9", "\xE2\x82\xAC sign", false},
        {nan, 0, "\xF0\x9F\x98\x80 emoji", "x\ty", false},
        {1e20, 123, "tab\tin text", nullptr, false},
        {2.0 / 3.0, null_int, "mixed \"q\", 2,\r\n\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9", "\"\"", false},
        {-0.125, -1, "\xC3\xA9t\xC3\xA9\t\"\xE2\x82\xAC\"\n", "end, of \"it\"", false},
    };
    trip_columns pushed;
    for (std::size_t r = 0; r < std::size(table); ++r) {
        const auto n = static_cast<std::int64_t>(r);
        // Whole microseconds, which DuckDB's times hold.
        pushed.times.push_back({first_second + n * 3'601, (n * 7919) % 1000 * 1000});
        pushed.stamps.push_back(table[r].null_stamp
                                    ? yvo_timespec_t{INT64_MIN, INT64_MIN}
                                    : yvo_timespec_t{first_second - n * 86'399, n % 4 * 250'000'000});
        pushed.reals.push_back(table[r].x);
        pushed.ints.push_back(table[r].i);
        pushed.strings.push_back({table[r].s, table[r].s ? std::strlen(table[r].s) : 0});
        pushed.blobs.push_back({table[r].b, table[r].b ? std::strlen(table[r].b) : 0});
    }
    pushed.push(c.handle, "trip");

    const std::vector<yvo::test_node::pushed_row> source = stored_rows(c, "trip");
    const json_columns json = trip_json(source);
    std::string imports;
    for (const std::string format : {"csv", "tsv"}) {
        const std::string file = path + "." + format;
        c.query(fmt::format("COPY (SELECT $timestamp, x, i, s, b, ts FROM trip) INTO '{}' FORMAT {}", file,
                            format == "csv" ? "CSV" : "TSV"));
        c.query(fmt::format("IMPORT INTO trip_{} FILES (uris = ['{}']{})", format, file,
                            format == "tsv" ? ", format = TSV" : ""));
        const std::vector<yvo::test_node::pushed_row> back = stored_rows(c, "trip_" + format);
        const std::string differences = trip_differences(source, back, json.names);
        imports += fmt::format("{}{{\"file\":{},\"rows\":{},\"differences\":[{}]}}",
                               imports.empty() ? "" : ",", json_text(file), back.size(), differences);
    }
    // Each column alone: its NULL rows are rows of one empty cell.
    for (const std::string format : {"csv", "tsv"})
        for (const char * column : {"x", "s", "ts"})
            c.query(fmt::format("COPY (SELECT {} FROM trip) INTO '{}.{}.{}' FORMAT {}", column, path, column,
                                format, format == "csv" ? "CSV" : "TSV"));
    // The escaped form, which quotes no value, of the times alone: NULL rows
    // of one empty cell as well.
    c.query(fmt::format("COPY (SELECT ts FROM trip) INTO '{}.ts.escaped.csv' FORMAT [ESCAPE = '\\\\', "
                        "WITH_HEADER = TRUE]",
                        path));
    std::cout << "{\"source\":";
    json.print();
    std::cout << ",\"imports\":[" << imports << "]}\n";
    return 0;
}

// A query's code and message, for statements that are to be refused.
std::pair<yvo_error_t, std::string> query_outcome(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
    std::string message;
    if (result != nullptr) message.assign(result->error_message.data, result->error_message.length);
    yvo_release(handle, result);
    return {code, message};
}

// A backup of every column kind: blanks at both ends of texts, a text of
// one blank, doubles that need 17 digits, the largest, smallest and
// subnormal doubles, blobs of every byte value, row times at both ends of
// what a table holds and times at both ends of what a Parquet file holds,
// COPYed into <file>.csv, <file>.tsv and <file>.parquet and IMPORTed from
// each into a fresh cluster. Prints {"source", "imports"} as trip does, and
// "checks": what else went wrong (a time past 2262 through CSV, its
// Parquet refusal, a table without $timestamp).
int backup_rows(const std::string & path)
{
    const char * columns =
        "($timestamp TIMESTAMP, x DOUBLE, i INT64, s STRING, b BLOB, ts TIMESTAMP) SHARD_SIZE = 1d";
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr std::int64_t null_int = INT64_MIN;
    const yvo_timespec_t null_time{INT64_MIN, INT64_MIN};
    // 2262-04-11T23:47:16.854775807: the last time of a Parquet file.
    const yvo_timespec_t last_file_time{9'223'372'036, 854'775'807};
    struct backup_row
    {
        double x;
        std::int64_t i;
        std::optional<std::string> s;
        std::optional<std::string> b;
        yvo_timespec_t ts;
    };
    std::vector<backup_row> table = {
        {0.1 + 0.2, 1, "  two before", " b ", {0, 0}},
        {123456789.12345679, -1, "after ", "\\x41 is no escape", last_file_time},
        {std::numeric_limits<double>::max(), INT64_MAX, " ", "a,b \"q\"", null_time},
        {-std::numeric_limits<double>::max(), INT64_MIN + 1, "\t tab and blank \t", std::nullopt, {1, 1}},
        {std::numeric_limits<double>::min(), 0, "caf\xC3\xA9 \xF0\x9F\x98\x80 ", "\n", {86'400, 5}},
        {std::numeric_limits<double>::denorm_min(), null_int, std::nullopt, " ", {first_second, 999'999'999}},
        {-2.5e-310, 7, "a,b", "x", {first_second, 1}},
        {1.0 / 3.0, 8, "say \"hi\"", "", {first_second, 2}},
        {inf, 9, "line\nbreak", "\xFF", null_time},
        {-inf, 10, "plain", "\x00", null_time},
        {nan, 11, "x", "y", null_time},
        {5e-324 * 3, 12, "9007199254740993", "z", null_time},
    };
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte) {
        every_byte.push_back(static_cast<char>(byte));
        table.push_back({static_cast<double>(byte) / 7, byte, fmt::format("byte {}", byte),
                         std::string(1, static_cast<char>(byte)), null_time});
    }
    table.push_back({-0.0, 300, "every byte", every_byte, null_time});

    trip_columns pushed;
    for (std::size_t r = 0; r < table.size(); ++r) {
        const auto n = static_cast<std::int64_t>(r);
        // The first row at the epoch, the last at the last time a table
        // holds (2262-04-11T23:47:16.854775806).
        pushed.times.push_back(r == 0                  ? yvo_timespec_t{0, 0}
                               : r + 1 == table.size() ? yvo_timespec_t{9'223'372'036, 854'775'806}
                                                       : yvo_timespec_t{first_second + n * 3'601, n * 7919});
        pushed.stamps.push_back(table[r].ts);
        pushed.reals.push_back(table[r].x);
        pushed.ints.push_back(table[r].i);
        pushed.strings.push_back(
            {table[r].s ? table[r].s->data() : nullptr, table[r].s ? table[r].s->size() : 0});
        pushed.blobs.push_back(
            {table[r].b ? table[r].b->data() : nullptr, table[r].b ? table[r].b->size() : 0});
    }
    probe_cluster c;
    c.query(fmt::format("CREATE TABLE backup {}", columns));
    pushed.push(c.handle, "backup");
    const std::vector<yvo::test_node::pushed_row> source = stored_rows(c, "backup");
    const json_columns json = trip_json(source);

    std::string imports;
    for (const std::string format : {"CSV", "TSV", "PARQUET"}) {
        std::string extension = format;
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char ch) { return static_cast<char>(ch - 'A' + 'a'); });
        const std::string file = path + "." + extension;
        c.query(fmt::format("COPY (SELECT $timestamp, x, i, s, b, ts FROM backup) INTO '{}' FORMAT {}", file,
                            format));
        // Restored into a fresh cluster, as a backup is.
        probe_cluster fresh;
        fresh.query(fmt::format("CREATE TABLE backup {}", columns));
        fresh.query(fmt::format("IMPORT INTO backup FILES (uris = ['{}'], format = {})", file, format));
        const std::vector<yvo::test_node::pushed_row> back = stored_rows(fresh, "backup");
        imports +=
            fmt::format("{}{{\"file\":{},\"rows\":{},\"differences\":[{}]}}", imports.empty() ? "" : ",",
                        json_text(file), back.size(), trip_differences(source, back, json.names));
    }

    // A time a table holds and a Parquet file cannot: CSV keeps it, Parquet
    // refuses it before the file exists.
    std::string checks;
    const auto check = [&](bool holds, const std::string & what) {
        if (!holds) checks += (checks.empty() ? "" : ",") + json_text(what);
    };
    {
        c.query("CREATE TABLE later ($timestamp TIMESTAMP, ts TIMESTAMP) SHARD_SIZE = 1d");
        c.query("INSERT INTO later ($timestamp, ts) VALUES (2024-01-01, 4999-12-31T00:00:00.5)");
        const std::string csv = path + ".later.csv";
        c.query(fmt::format("COPY (SELECT $timestamp, ts FROM later) INTO '{}' FORMAT CSV", csv));
        probe_cluster fresh;
        fresh.query("CREATE TABLE later ($timestamp TIMESTAMP, ts TIMESTAMP) SHARD_SIZE = 1d");
        fresh.query(fmt::format("IMPORT INTO later FILES (uris = ['{}'])", csv));
        const auto back = stored_rows(fresh, "later");
        check(back.size() == 1 && stored_time(back[0], "ts") == json_time(95'617'497'600, 500'000'000),
              "a time of 4999 does not come back through CSV");
        const std::string parquet = path + ".later.parquet";
        const auto [code, message] =
            query_outcome(c.handle, fmt::format("COPY (SELECT $timestamp, ts FROM later) INTO '{}' FORMAT "
                                                "PARQUET",
                                                parquet));
        check(code == yvo_e_invalid_argument,
              fmt::format("COPY to Parquet of a time of 4999 answers 0x{:08X}", code));
        check(message.find("[column 'ts'] The time 4999-12-31T00:00:00.500000000Z") != std::string::npos &&
                  message.find("2262-04-11T23:47:16.854775807Z") != std::string::npos,
              "the Parquet refusal does not name the column, the time and the bound: " + message);
        std::error_code error;
        check(!std::filesystem::exists(parquet, error), "the refused Parquet COPY left a file");
        for (const auto & entry :
             std::filesystem::directory_iterator(std::filesystem::path{parquet}.parent_path()))
            check(entry.path().filename().string().find("later.parquet") == std::string::npos,
                  "the refused Parquet COPY left " + entry.path().string());
    }
    {
        c.query("CREATE TABLE recs (city STRING, country STRING)");
        c.query("INSERT INTO recs (city, country) VALUES ('paris', 'FR')");
        const auto [code, message] = query_outcome(
            c.handle,
            fmt::format("COPY (SELECT city, country FROM recs) INTO '{}.recs.csv' FORMAT CSV", path));
        check(code == yvo_e_not_implemented && message.find("Table 'recs' has no $timestamp column") == 0,
              fmt::format("COPY of a table without $timestamp answers 0x{:08X} '{}'", code, message));
    }

    std::cout << "{\"source\":";
    json.print();
    std::cout << ",\"imports\":[" << imports << "],\"checks\":[" << checks << "]}\n";
    return 0;
}

} // namespace

int main(int argc, char ** argv)
{
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 4 && args[0] == "copy") return copy_rows(args[1], args[2], std::stoi(args[3]));
        if (args.size() == 3 && args[0] == "import") return import_rows(args[1], args[2]);
        if (args.size() == 3 && args[0] == "ttl") return copy_rows(args[1], args[2], 0, true);
        if (args.size() == 2 && args[0] == "group") return group_rows(args[1]);
        if (args.size() == 2 && args[0] == "trip") return trip_rows(args[1]);
        if (args.size() == 2 && args[0] == "backup") return backup_rows(args[1]);
        if (args.size() == 2 && args[0] == "held") return yvo::duckdb_probe::held_copies(args[1]);
    } catch (const std::exception & e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr
        << "usage: yvo-statement-probe copy <file> csv|parquet <codec> | import <file> csv|tsv|parquet | "
           "ttl <file> csv|parquet | group <file> | trip <file> | backup <file> | held <dir>\n";
    return 2;
}
