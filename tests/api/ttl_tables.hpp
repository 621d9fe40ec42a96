#pragma once

// Tables whose time to live changes while they hold rows, beside a table
// made with the time to live they end with and given the same rows: what
// every reader gives of the one must be what it gives of the other. Their
// rows hold every column kind (a symbol too), NULL cells among them, and
// span a few hourly shards.

#include "api_test_support.hpp"
#include "query_table.hpp"
#include "read_rows.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace yvo::api::test_support {

inline constexpr std::int64_t ttl_first_second = 1'717'200'000; // 2024-06-01, an hour's start
inline constexpr std::int64_t ttl_hour = 3'600;

// Rows of `$timestamp, d DOUBLE, i INT64, s STRING, b BLOB, t TIMESTAMP,
// y SYMBOL(ttl_labels)`, each with its cells as the push gives them.
struct ttl_rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<double> d;
    std::vector<std::int64_t> i;
    std::vector<std::string> texts;
    std::vector<yvo_timespec_t> t;
    std::vector<std::string> labels;
    // Views of `texts` and `labels`, made by `views()`.
    std::vector<yvo_string_t> s_views;
    std::vector<yvo_blob_t> b_views;
    std::vector<yvo_string_t> y_views;

    // `count` rows from `first_second`, `step` seconds apart; `seed` varies
    // their cells, every seventh row holding NULLs.
    static ttl_rows make(std::int64_t first_second, std::int64_t step, std::size_t count, int seed)
    {
        ttl_rows rows;
        for (std::size_t r = 0; r < count; ++r) {
            const auto k = static_cast<std::int64_t>(r) + seed * 1000;
            const bool null = (r + static_cast<std::size_t>(seed)) % 7 == 3;
            rows.times.push_back({first_second + static_cast<std::int64_t>(r) * step, (k % 5) * 1000});
            rows.d.push_back(null ? std::numeric_limits<double>::quiet_NaN() : 0.5 * static_cast<double>(k));
            rows.i.push_back(null ? std::numeric_limits<std::int64_t>::min() : k * 7 - 100);
            rows.texts.push_back(null ? std::string{} : "row " + std::to_string(k));
            rows.t.push_back(null ? yvo_timespec_t{std::numeric_limits<std::int64_t>::min(),
                                                   std::numeric_limits<std::int64_t>::min()}
                                  : yvo_timespec_t{k * 11, 5});
            rows.labels.push_back(null ? std::string{} : "label" + std::to_string(k % 3));
        }
        return rows;
    }

    // The rows of `other` after these.
    void append(const ttl_rows & other)
    {
        times.insert(times.end(), other.times.begin(), other.times.end());
        d.insert(d.end(), other.d.begin(), other.d.end());
        i.insert(i.end(), other.i.begin(), other.i.end());
        texts.insert(texts.end(), other.texts.begin(), other.texts.end());
        t.insert(t.end(), other.t.begin(), other.t.end());
        labels.insert(labels.end(), other.labels.begin(), other.labels.end());
    }

    std::size_t size() const noexcept { return times.size(); }

    void views()
    {
        s_views.clear();
        b_views.clear();
        y_views.clear();
        for (std::size_t r = 0; r < size(); ++r) {
            s_views.push_back({texts[r].empty() ? nullptr : texts[r].data(), texts[r].size()});
            b_views.push_back({texts[r].empty() ? nullptr : texts[r].data(), texts[r].size()});
            y_views.push_back({labels[r].empty() ? nullptr : labels[r].data(), labels[r].size()});
        }
    }
};

// CREATE TABLE `name` of the columns above, hourly shards, with a time to
// live of `ttl_s` seconds (none for 0).
inline void create_ttl_table(yvo_handle_t handle, const std::string & name, std::int64_t ttl_s)
{
    const std::string ttl = ttl_s == 0 ? std::string{} : " TTL " + std::to_string(ttl_s) + "s";
    const auto made = run_query(handle, "CREATE TABLE " + name +
                                            " ($timestamp TIMESTAMP, d DOUBLE, i INT64, s STRING, b BLOB, "
                                            "t TIMESTAMP, y SYMBOL(ttl_labels)) SHARD_SIZE = 1h" +
                                            ttl);
    ASSERT_EQ(made.code, yvo_e_ok) << made.message;
}

// The rows pushed into `name` in `mode`, deduplicated by `dedup` over
// `compared` (none: the time and every column), truncating `truncated`.
inline yvo_error_t
push_ttl_rows(yvo_handle_t handle, const std::string & name, ttl_rows & rows,
              yvo_exp_batch_push_mode_t mode = yvo_exp_batch_push_transactional,
              yvo_exp_batch_deduplication_mode_t dedup = yvo_exp_batch_deduplication_mode_disabled,
              std::vector<const char *> compared = {}, std::vector<yvo_ts_range_t> truncated = {})
{
    rows.views();
    const yvo_exp_batch_push_column_t columns[] = {
        {"d", yvo_ts_column_double, rows.d.data()},       {"i", yvo_ts_column_int64, rows.i.data()},
        {"s", yvo_ts_column_string, rows.s_views.data()}, {"b", yvo_ts_column_blob, rows.b_views.data()},
        {"t", yvo_ts_column_timestamp, rows.t.data()},    {"y", yvo_ts_column_string, rows.y_views.data()},
    };
    yvo_exp_batch_push_table_t table{};
    table.name = name.c_str();
    table.data = {rows.size(), 6, rows.times.data(), columns};
    table.deduplication_mode = dedup;
    table.where_duplicate = compared.empty() ? nullptr : compared.data();
    table.where_duplicate_count = compared.size();
    table.truncate_ranges = truncated.empty() ? nullptr : truncated.data();
    table.truncate_range_count = truncated.size();
    return yvo_exp_batch_push(handle, mode, &table, nullptr, 1);
}

// `name`, made with a time to live of `ttl_s` seconds (none for 0), holding
// a day of rows half an hour apart from `ttl_first_second`.
inline void make_ttl_day_table(yvo_handle_t handle, const std::string & name, std::int64_t ttl_s)
{
    create_ttl_table(handle, name, ttl_s);
    auto rows = ttl_rows::make(ttl_first_second, 1'800, 24, 0);
    ASSERT_EQ(push_ttl_rows(handle, name, rows), yvo_e_ok) << last_error(handle).second;
}

// `SELECT *` of the table (the cells as texts, $table left out).
inline std::vector<std::vector<std::string>> selected_rows(yvo_handle_t handle, const std::string & name,
                                                           const std::string & rest = {})
{
    auto read = run_query(handle, "SELECT $timestamp, d, i, s, b, t, y FROM " + name + rest);
    EXPECT_EQ(read.code, yvo_e_ok) << read.message;
    return read.rows;
}

// The bulk reader's rows of the table over `ranges` (none: all of it).
inline std::vector<read_row> bulk_read_rows(yvo_handle_t handle, const std::string & name,
                                            const std::vector<yvo_ts_range_t> & ranges = {})
{
    const yvo_bulk_reader_table_t read{name.c_str(), ranges.empty() ? nullptr : ranges.data(), ranges.size()};
    yvo_bulk_reader_t reader = nullptr;
    const char * columns[] = {"d", "i", "s", "b", "t", "y"};
    const auto code = yvo_bulk_reader_fetch(handle, columns, 6, &read, 1, &reader);
    EXPECT_EQ(code, yvo_e_ok) << last_error(handle).second;
    if (code != yvo_e_ok) return {};
    auto rows = bulk_rows(handle, reader, 0);
    yvo_release(handle, reader);
    return rows;
}

inline std::vector<read_row> arrow_read_rows(yvo_handle_t handle, const std::string & name)
{
    const yvo_bulk_reader_table_t read{name.c_str(), nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    const char * columns[] = {"$timestamp", "d", "i", "s", "b", "t", "y"};
    const auto code = yvo_bulk_reader_fetch(handle, columns, 7, &read, 1, &reader);
    EXPECT_EQ(code, yvo_e_ok) << last_error(handle).second;
    if (code != yvo_e_ok) return {};
    std::vector<std::string> names;
    auto rows = arrow_rows(handle, reader, 7, names);
    yvo_release(handle, reader);
    return rows;
}

inline std::vector<read_row> local_read_rows(yvo_handle_t handle, const std::string & name,
                                             const std::vector<yvo_ts_range_t> & ranges)
{
    const std::vector<local_column> columns{{"d", yvo_ts_column_double},
                                            {"i", yvo_ts_column_int64},
                                            {"s", yvo_ts_column_string},
                                            {"b", yvo_ts_column_blob},
                                            {"t", yvo_ts_column_timestamp}};
    std::vector<yvo_ts_column_info_t> infos;
    for (const auto & column : columns)
        infos.push_back({column.name.c_str(), column.type});
    yvo_local_table_t reader = nullptr;
    EXPECT_EQ(yvo_ts_local_table_init(handle, name.c_str(), infos.data(), infos.size(), &reader), yvo_e_ok);
    if (reader == nullptr) return {};
    EXPECT_EQ(yvo_ts_table_get_ranges(reader, ranges.data(), ranges.size()), yvo_e_ok)
        << last_error(handle).second;
    auto rows = local_rows(handle, reader, columns);
    yvo_release(handle, reader);
    return rows;
}

// A random reader of every column of `name`; null when it cannot be made.
inline yvo_random_reader_t random_reader_of(yvo_handle_t handle, const std::string & name)
{
    const char * columns[] = {"$timestamp", "d", "i", "s", "b", "t", "y"};
    yvo_random_reader_t reader = nullptr;
    EXPECT_EQ(yvo_random_reader_init(handle, name.c_str(), columns, 7, nullptr, &reader), yvo_e_ok)
        << last_error(handle).second;
    return reader;
}

// What one fetch of `reader` (of `handle`) gives of `ranges`.
inline std::vector<read_row> fetched_rows(yvo_handle_t handle, yvo_random_reader_t reader,
                                          const std::vector<yvo_ts_range_t> & ranges)
{
    yvo_exp_batch_push_table_data_t data{};
    EXPECT_EQ(yvo_random_reader_fetch(reader, ranges.data(), ranges.size(), &data), yvo_e_ok)
        << last_error(handle).second;
    std::vector<read_row> rows;
    for (std::size_t r = 0; r < data.row_count; ++r) {
        read_row row{data.timestamps[r], {}};
        for (std::size_t c = 0; c < data.column_count; ++c)
            row.cells.push_back(cell_text(data.columns[c].data_type, data.columns[c].data, r));
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::vector<read_row> random_read_rows(yvo_handle_t handle, const std::string & name,
                                              const std::vector<yvo_ts_range_t> & ranges)
{
    yvo_random_reader_t reader = random_reader_of(handle, name);
    if (reader == nullptr) return {};
    auto rows = fetched_rows(handle, reader, ranges);
    yvo_release(handle, reader);
    return rows;
}

// The names the nodes list of the table's buckets.
inline std::vector<std::string> bucket_names(yvo_handle_t handle, const std::string & name)
{
    const std::string prefix = "..ts." + name + ".bkt.";
    const char ** aliases = nullptr;
    std::size_t count = 0;
    const auto code = yvo_prefix_get(handle, prefix.c_str(), 1'000'000, &aliases, &count);
    if (code == yvo_e_alias_not_found) return {};
    EXPECT_EQ(code, yvo_e_ok);
    std::vector<std::string> names;
    // The generation of the table's moves stays once they end.
    for (std::size_t k = 0; k < count; ++k)
        if (aliases[k] != prefix + "moves") names.emplace_back(aliases[k]);
    yvo_release(handle, aliases);
    return names;
}

// Ranges over the day the rows lie in: the whole of it, and a few ranges
// inside shards and across their bounds.
inline std::vector<yvo_ts_range_t> ttl_whole_day()
{
    return {{{ttl_first_second, 0}, {ttl_first_second + 86'400, 0}}};
}

inline std::vector<yvo_ts_range_t> ttl_some_ranges()
{
    return {{{ttl_first_second + 600, 0}, {ttl_first_second + 2 * ttl_hour + 60, 0}},
            {{ttl_first_second + 5 * ttl_hour + 900, 0}, {ttl_first_second + 5 * ttl_hour + 2000, 0}},
            {{ttl_first_second + 9 * ttl_hour, 0}, {ttl_first_second + 11 * ttl_hour, 0}}};
}

inline bool in_time_order(const std::vector<read_row> & rows)
{
    return std::is_sorted(rows.begin(), rows.end(), [](const read_row & a, const read_row & b) {
        return std::pair{a.time.tv_sec, a.time.tv_nsec} < std::pair{b.time.tv_sec, b.time.tv_nsec};
    });
}

// Every reader gives the same rows of `table` as of `model`: `rows` of them,
// in time order.
inline void expect_same_reads(yvo_handle_t handle, const std::string & table, const std::string & model,
                              std::size_t rows)
{
    const auto selected = selected_rows(handle, table);
    EXPECT_EQ(selected.size(), rows);
    EXPECT_EQ(selected, selected_rows(handle, model));
    const auto bulk = bulk_read_rows(handle, table);
    EXPECT_EQ(bulk.size(), rows);
    EXPECT_TRUE(in_time_order(bulk));
    EXPECT_EQ(bulk, bulk_read_rows(handle, model));
    EXPECT_EQ(bulk_read_rows(handle, table, ttl_some_ranges()),
              bulk_read_rows(handle, model, ttl_some_ranges()));
    EXPECT_EQ(local_read_rows(handle, table, ttl_whole_day()),
              local_read_rows(handle, model, ttl_whole_day()));
    EXPECT_EQ(random_read_rows(handle, table, ttl_some_ranges()),
              random_read_rows(handle, model, ttl_some_ranges()));
    EXPECT_EQ(arrow_read_rows(handle, table), arrow_read_rows(handle, model));
}

// Whether every bucket of `table` is named as `model`'s of the same start
// (the same shard size and time to live, so the same end of life), and no
// marker of a move is left.
inline void expect_buckets_as_model(yvo_handle_t handle, const std::string & table, const std::string & model)
{
    const auto named = bucket_names(handle, table);
    const auto modelled = bucket_names(handle, model);
    ASSERT_EQ(named.size(), modelled.size());
    for (std::size_t k = 0; k < named.size(); ++k)
        EXPECT_EQ(named[k].substr(5 + table.size()), modelled[k].substr(5 + model.size())) << named[k];
}

} // namespace yvo::api::test_support
