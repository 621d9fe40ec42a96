// A step's text and its run through the flat interface.

#include "soak/writes/steps.hpp"

#include "client/push/push_messages.hpp"
#include "soak/writes/probes.hpp"
#include "support/time_literal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <limits>

namespace yvo::soak::writes {

using yvo::test::time_literal;

const char * step_name(step_kind kind)
{
    switch (kind) {
    case step_kind::insert:
        return "INSERT";
    case step_kind::push:
        return "push";
    case step_kind::import_csv:
        return "IMPORT CSV";
    case step_kind::import_parquet:
        return "IMPORT PARQUET";
    case step_kind::update:
        return "UPDATE";
    case step_kind::delete_rows:
        return "DELETE";
    case step_kind::delete_duplicates:
        return "DELETE WHERE DUPLICATE";
    case step_kind::trim:
        return "TRIM TABLE";
    case step_kind::add_column:
        return "ADD COLUMN";
    case step_kind::rename_column:
        return "RENAME COLUMN";
    case step_kind::drop_column:
        return "DROP COLUMN";
    case step_kind::drop_table:
        return "DROP TABLE";
    case step_kind::create_table:
        return "CREATE TABLE";
    case step_kind::set_ttl:
        return "SET TTL";
    case step_kind::set_ttl_call:
        return "yvo_ts_set_ttl";
    case step_kind::shard_probe:
        return "SHARD_SIZE probe";
    case step_kind::symbol_probe:
        return "SYMBOL probe";
    case step_kind::insert_bound:
        return "INSERT of an int64 bound";
    case step_kind::update_bound:
        return "UPDATE of an int64 bound";
    }
    return "?";
}

namespace {

const char * dedup_name(deduplication mode)
{
    return mode == deduplication::drop ? "DROP" : mode == deduplication::upsert ? "UPSERT" : "DISABLED";
}

std::string range_text(const second_range & r)
{
    return fmt::format("IN RANGE({}, {})", time_literal(r.from), time_literal(r.to));
}

std::string in_range(const step & s)
{
    return s.ranges.empty() ? "" : " " + range_text(s.ranges.front());
}

std::string column_list(const std::vector<column> & columns)
{
    std::string text = "$timestamp";
    for (const auto & c : columns)
        text += ", " + c.name;
    return text;
}

std::string created_columns_text(const std::vector<column> & columns)
{
    return columns.empty() ? "$timestamp TIMESTAMP" : "$timestamp TIMESTAMP, " + columns_text(columns);
}

std::string rows_text(const std::vector<row> & rows)
{
    std::string text;
    for (const auto & r : rows)
        text += (text.empty() ? "" : ", ") + row_text(r);
    return text;
}

std::string insert_text(const std::string & table, const std::vector<column> & columns,
                        const std::vector<row> & rows)
{
    return fmt::format("INSERT INTO {} ({}) VALUES {}", table, column_list(columns), rows_text(rows));
}

std::string import_text(const step & s, const std::string & path)
{
    return fmt::format(
        "IMPORT INTO {} FILES (uris = ['{}']{}{}{})", s.table, path,
        s.kind == step_kind::import_parquet ? ", format = PARQUET" : "",
        s.mode == yvo_exp_batch_push_async ? ", PUSH_MODE = ASYNC" : "",
        s.dedup == deduplication::disabled ? "" : fmt::format(", DEDUPLICATE = {}", dedup_name(s.dedup)));
}

std::string names_text(const std::vector<std::string> & names)
{
    std::string text;
    for (const auto & n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

} // namespace

std::string step_text(const step & s)
{
    switch (s.kind) {
    case step_kind::insert:
        return insert_text(s.table, s.columns, s.rows);
    case step_kind::push: {
        auto text = fmt::format("push {} into {} ({}) rows {}", client::batch_push_mode_to_string(s.mode),
                                s.table, column_list(s.columns), rows_text(s.rows));
        if (s.mode == yvo_exp_batch_push_truncate) {
            text += ", truncating";
            for (const auto & r : s.ranges)
                text += " " + range_text(r);
        }
        if (s.dedup != deduplication::disabled)
            text += fmt::format(", deduplication {} where_duplicate {{{}}}", dedup_name(s.dedup),
                                names_text(s.compared));
        return text;
    }
    case step_kind::import_csv:
    case step_kind::import_parquet:
        return fmt::format("{} of a file of ({}) rows {}", import_text(s, "<file>"), column_list(s.columns),
                           rows_text(s.rows));
    case step_kind::update: {
        std::string sets;
        for (const auto & a : s.sets)
            sets += (sets.empty() ? "" : ", ") + assignment_text(a);
        return fmt::format("UPDATE {} SET {}{}{}", s.table, sets, in_range(s),
                           s.where ? " WHERE " + condition_text(*s.where) : "");
    }
    case step_kind::delete_rows:
        return fmt::format("DELETE FROM {}{}{}", s.table, in_range(s),
                           s.where ? " WHERE " + condition_text(*s.where) : "");
    case step_kind::delete_duplicates:
        return fmt::format("DELETE FROM {}{} WHERE DUPLICATE{}", s.table, in_range(s),
                           s.compared.empty() ? "" : " (" + names_text(s.compared) + ")");
    case step_kind::trim:
        return fmt::format("TRIM TABLE {}{}", s.table, in_range(s));
    case step_kind::add_column:
        return fmt::format("ALTER TABLE {} ADD {} {}", s.table, quoted_name(s.columns.front().name),
                           kind_text(s.columns.front().kind));
    case step_kind::rename_column:
        return fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {}", s.table, s.column_name,
                           quoted_name(s.new_name));
    case step_kind::drop_column:
        return fmt::format("ALTER TABLE {} DROP COLUMN {}", s.table, s.column_name);
    case step_kind::drop_table:
        return fmt::format("DROP TABLE {}", s.table);
    case step_kind::create_table:
        return fmt::format("CREATE TABLE {} ({}) SHARD_SIZE = {}{}", quoted_name(s.table),
                           created_columns_text(s.columns), shard_size_text(s),
                           s.ttl.empty() ? "" : " TTL " + duration_text(s.ttl));
    case step_kind::set_ttl:
        return fmt::format("ALTER TABLE {} SET TTL {}", s.table, duration_text(s.ttl));
    case step_kind::set_ttl_call:
        return fmt::format("yvo_ts_set_ttl({}, {})", s.table, s.ttl_ms);
    case step_kind::shard_probe:
    case step_kind::symbol_probe:
    case step_kind::insert_bound:
    case step_kind::update_bound:
        return probe_text(s);
    }
    return "?";
}

namespace {

// The push's column arrays, kept while the call runs.
struct push_arrays
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::vector<std::int64_t>> int64s;
    std::vector<std::vector<double>> doubles;
    std::vector<std::vector<yvo_string_t>> strings;
    std::vector<std::vector<yvo_timespec_t>> stamps;
    std::vector<yvo_exp_batch_push_column_t> columns;
    std::vector<const char *> compared;
    std::vector<yvo_ts_range_t> ranges;
};

// NULL as the push writes it (batch_push.h: a column's missing value).
constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

answer run_push(yvo_handle_t handle, const step & s)
{
    push_arrays a;
    for (const auto & r : s.rows)
        a.times.push_back({r.second, 0});
    // Reserved first: the column records point into these vectors.
    a.int64s.reserve(s.columns.size());
    a.doubles.reserve(s.columns.size());
    a.strings.reserve(s.columns.size());
    a.stamps.reserve(s.columns.size());
    for (std::size_t c = 0; c < s.columns.size(); ++c) {
        const auto & col = s.columns[c];
        const void * data = nullptr;
        yvo_ts_column_type_t type = yvo_ts_column_int64;
        switch (col.kind) {
        case column_kind::int64: {
            auto & v = a.int64s.emplace_back();
            for (const auto & r : s.rows)
                v.push_back(r.cells[c] ? std::get<std::int64_t>(*r.cells[c]) : int64_null);
            data = v.data();
            break;
        }
        case column_kind::double_: {
            auto & v = a.doubles.emplace_back();
            for (const auto & r : s.rows)
                v.push_back(r.cells[c] ? std::get<double>(*r.cells[c])
                                       : std::numeric_limits<double>::quiet_NaN());
            data = v.data();
            type = yvo_ts_column_double;
            break;
        }
        case column_kind::string: {
            auto & v = a.strings.emplace_back();
            for (const auto & r : s.rows) {
                const auto * text = r.cells[c] ? &std::get<std::string>(*r.cells[c]) : nullptr;
                v.push_back(text ? yvo_string_t{text->data(), text->size()} : yvo_string_t{"", 0});
            }
            data = v.data();
            type = yvo_ts_column_string;
            break;
        }
        case column_kind::timestamp: {
            auto & v = a.stamps.emplace_back();
            for (const auto & r : s.rows)
                v.push_back(r.cells[c] ? yvo_timespec_t{std::get<seconds_value>(*r.cells[c]).seconds, 0}
                                       : yvo_timespec_t{int64_null, int64_null});
            data = v.data();
            type = yvo_ts_column_timestamp;
            break;
        }
        }
        a.columns.push_back({col.name.c_str(), type, data});
    }
    for (const auto & name : s.compared)
        a.compared.push_back(name.c_str());
    for (const auto & r : s.ranges)
        a.ranges.push_back({{r.from, 0}, {r.to, 0}});
    yvo_exp_batch_push_table_t table{};
    table.name = s.table.c_str();
    table.data = {a.times.size(), a.columns.size(), a.times.data(), a.columns.data()};
    if (s.mode == yvo_exp_batch_push_truncate) {
        table.truncate_ranges = a.ranges.data();
        table.truncate_range_count = a.ranges.size();
    }
    table.deduplication_mode = static_cast<yvo_exp_batch_deduplication_mode_t>(s.dedup);
    table.where_duplicate = a.compared.empty() ? nullptr : a.compared.data();
    table.where_duplicate_count = a.compared.size();
    note_call(step_text(s));
    return timed_call(handle, [&] { return yvo_exp_batch_push(handle, s.mode, &table, nullptr, 1); });
}

answer run_import(yvo_handle_t handle, const step & s, const std::filesystem::path & folder, int lane)
{
    const bool parquet = s.kind == step_kind::import_parquet;
    const auto path = folder / fmt::format("import_{}.{}", lane, parquet ? "parquet" : "csv");
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (parquet) {
        // The file as the library's COPY writes it, from a staging table of
        // the same columns.
        const auto stage = fmt::format("wstage{}", lane);
        for (const auto & text :
             {fmt::format("DROP TABLE IF EXISTS {}", stage),
              fmt::format("CREATE TABLE {} ({}) SHARD_SIZE = 1d", stage, created_columns_text(s.columns)),
              insert_text(stage, s.columns, s.rows),
              fmt::format("COPY (SELECT {} FROM {}) INTO '{}' FORMAT PARQUET", column_list(s.columns), stage,
                          path.string()),
              fmt::format("DROP TABLE {}", stage)}) {
            auto made = timed_query(handle, text);
            if (made.code != yvo_e_ok) {
                made.message =
                    fmt::format("writing the Parquet file: {} answered \"{}\"", text, made.message);
                return made;
            }
        }
    } else {
        std::ofstream file{path};
        file << "$timestamp";
        for (const auto & c : s.columns)
            file << "," << c.name;
        file << "\n";
        for (const auto & r : s.rows) {
            file << time_literal(r.second) << "Z";
            for (const auto & c : r.cells)
                file << "," << csv_text(c);
            file << "\n";
        }
    }
    auto out = timed_query(handle, import_text(s, path.string()));
    std::filesystem::remove(path, ignored);
    return out;
}

} // namespace

answer run(yvo_handle_t handle, const step & s, const std::filesystem::path & folder, int lane)
{
    switch (s.kind) {
    case step_kind::set_ttl_call:
        note_call(step_text(s));
        return timed_call(handle, [&] { return yvo_ts_set_ttl(handle, s.table.c_str(), s.ttl_ms); });
    case step_kind::push:
        return run_push(handle, s);
    case step_kind::shard_probe:
    case step_kind::symbol_probe:
        return run_probe(handle, s);
    case step_kind::import_csv:
    case step_kind::import_parquet:
        return run_import(handle, s, folder, lane);
    default:
        return timed_query(handle, step_text(s));
    }
}

} // namespace yvo::soak::writes
