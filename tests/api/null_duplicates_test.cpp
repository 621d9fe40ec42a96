#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "scratch_folder.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

// Every NULL of a column is one NULL for deduplication: a cell left NULL
// because the row was written without it, because the column was added
// after the row, or by UPDATE ... SET c = NULL, duplicates a NULL written as
// NULL, on every road that deduplicates (DELETE ... WHERE DUPLICATE, IMPORT
// with DEDUPLICATE = DROP, the push's drop and upsert).
namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::run_query;
using yvo::api::test_support::scratch_folder;
using rows = std::vector<std::vector<std::string>>;

constexpr std::int64_t midnight = 1'704'067'200; // 2024-01-01

struct column_kind
{
    const char * name;
    // In CREATE TABLE and ALTER TABLE ... ADD.
    const char * type;
    // A literal of the type, for the row UPDATE sets to NULL.
    const char * value;
    yvo_ts_column_type_t pushed;
};

const column_kind kinds[] = {
    {"int64", "INT64", "5", yvo_ts_column_int64},
    {"double", "DOUBLE", "2.5", yvo_ts_column_double},
    {"timestamp", "TIMESTAMP", "2024-01-02T00:00:00", yvo_ts_column_timestamp},
    {"string", "STRING", "'x'", yvo_ts_column_string},
    {"symbol", "SYMBOL(nd_symbols)", "'x'", yvo_ts_column_string},
    {"blob", "BLOB", "'x'", yvo_ts_column_blob},
};

// How the stored row came to hold NULL in `c`.
enum class left_null
{
    omitted,
    added,
    updated,
};

// How a row equal to it but for a NULL written as NULL comes.
enum class written_null
{
    delete_duplicates,
    import_drop,
    push_drop,
    push_upsert,
};

struct nulls_cluster
{
    connected_cluster c{3};
    scratch_folder folder{"yvo-null-duplicates"};

    rows run(const std::string & text)
    {
        auto result = run_query(c.handle, text);
        EXPECT_EQ(result.code, yvo_e_ok) << text << ": " << result.message;
        return result.rows;
    }

    // The table `name` with one row at midnight, `v` 1 and `c` NULL as `how`
    // leaves it.
    void make(const std::string & name, const column_kind & kind, left_null how)
    {
        if (how == left_null::added) {
            run(fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1d", name));
            run(fmt::format("INSERT INTO {} ($timestamp, v) VALUES (2024-01-01T00:00:00, 1)", name));
            run(fmt::format("ALTER TABLE {} ADD c {}", name, kind.type));
            return;
        }
        run(fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, v INT64, c {}) SHARD_SIZE = 1d", name,
                        kind.type));
        if (how == left_null::omitted) {
            run(fmt::format("INSERT INTO {} ($timestamp, v) VALUES (2024-01-01T00:00:00, 1)", name));
            return;
        }
        run(fmt::format("INSERT INTO {} ($timestamp, v, c) VALUES (2024-01-01T00:00:00, 1, {})", name,
                        kind.value));
        run(fmt::format("UPDATE {} SET c = NULL", name));
    }

    // The same row with NULL written as NULL, by `how`.
    void write_again(const std::string & name, const column_kind & kind, written_null how)
    {
        switch (how) {
        case written_null::delete_duplicates:
            run(fmt::format("INSERT INTO {} ($timestamp, v, c) VALUES (2024-01-01T00:00:00, 1, NULL)", name));
            run(fmt::format("DELETE FROM {} WHERE DUPLICATE", name));
            return;
        case written_null::import_drop: {
            const auto file = (folder.path / (name + ".csv")).string();
            std::ofstream{file} << "$timestamp,v,c\n2024-01-01T00:00:00Z,1,\n";
            run(fmt::format("IMPORT INTO {} FILES (uris = ['{}'], DEDUPLICATE = DROP)", name, file));
            return;
        }
        case written_null::push_drop:
        case written_null::push_upsert:
            push_null(name, kind,
                      how == written_null::push_drop ? yvo_exp_batch_deduplication_mode_drop
                                                     : yvo_exp_batch_deduplication_mode_upsert);
            return;
        }
    }

    // One row whose `c` holds the kind's NULL value, deduplicated by the
    // time and every cell.
    void push_null(const std::string & name, const column_kind & kind,
                   yvo_exp_batch_deduplication_mode_t mode)
    {
        const yvo_timespec_t time{midnight, 0};
        const std::int64_t v = 1;
        const std::int64_t null_int = std::numeric_limits<std::int64_t>::min();
        const double null_double = std::numeric_limits<double>::quiet_NaN();
        const yvo_timespec_t null_time{null_int, null_int};
        const yvo_string_t null_string{nullptr, 0};
        const yvo_blob_t null_blob{nullptr, 0};
        const void * cell = nullptr;
        switch (kind.pushed) {
        case yvo_ts_column_int64:
            cell = &null_int;
            break;
        case yvo_ts_column_double:
            cell = &null_double;
            break;
        case yvo_ts_column_timestamp:
            cell = &null_time;
            break;
        case yvo_ts_column_blob:
            cell = &null_blob;
            break;
        default:
            cell = &null_string;
            break;
        }
        const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, &v},
                                                       {"c", kind.pushed, cell}};
        yvo_exp_batch_push_table_t table{};
        table.name = name.c_str();
        table.data = {1, 2, &time, columns};
        table.deduplication_mode = mode;
        EXPECT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1),
                  yvo_e_ok)
            << last_error(c.handle).second;
    }
};

const char * name_of(left_null how)
{
    switch (how) {
    case left_null::omitted:
        return "omitted";
    case left_null::added:
        return "added";
    case left_null::updated:
        return "updated";
    }
    return "";
}

const char * name_of(written_null how)
{
    switch (how) {
    case written_null::delete_duplicates:
        return "delete";
    case written_null::import_drop:
        return "import";
    case written_null::push_drop:
        return "drop";
    case written_null::push_upsert:
        return "upsert";
    }
    return "";
}

TEST(null_duplicates, a_null_left_by_any_road_duplicates_a_null_written_as_null)
{
    nulls_cluster t;
    for (const auto & kind : kinds)
        for (const auto left : {left_null::omitted, left_null::added, left_null::updated})
            for (const auto written : {written_null::delete_duplicates, written_null::import_drop,
                                       written_null::push_drop, written_null::push_upsert}) {
                const std::string name =
                    fmt::format("nd_{}_{}_{}", kind.name, name_of(left), name_of(written));
                SCOPED_TRACE(name);
                t.make(name, kind, left);
                const auto before = t.run(fmt::format("SELECT $timestamp, v, c FROM {}", name));
                ASSERT_EQ(before.size(), 1u);
                ASSERT_EQ(before[0][2], "<null>");
                t.write_again(name, kind, written);
                // The model: rows a read shows equal in every cell are one row.
                EXPECT_EQ(t.run(fmt::format("SELECT $timestamp, v, c FROM {}", name)), before);
            }
}

// The other way round: the row written first holds a NULL written as NULL,
// and the one written after leaves the cell out.
TEST(null_duplicates, a_row_without_the_cell_duplicates_one_that_wrote_null)
{
    nulls_cluster t;
    for (const auto & kind : kinds)
        for (const auto mode :
             {yvo_exp_batch_deduplication_mode_drop, yvo_exp_batch_deduplication_mode_upsert}) {
            const std::string name = fmt::format("nw_{}_{}", kind.name, static_cast<int>(mode));
            SCOPED_TRACE(name);
            t.run(fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, v INT64, c {}) SHARD_SIZE = 1d", name,
                              kind.type));
            t.run(
                fmt::format("INSERT INTO {} ($timestamp, v, c) VALUES (2024-01-01T00:00:00, 1, NULL)", name));
            const auto before = t.run(fmt::format("SELECT $timestamp, v, c FROM {}", name));
            const yvo_timespec_t time{midnight, 0};
            const std::int64_t v = 1;
            const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, &v}};
            yvo_exp_batch_push_table_t table{};
            table.name = name.c_str();
            table.data = {1, 1, &time, columns};
            table.deduplication_mode = mode;
            ASSERT_EQ(yvo_exp_batch_push(t.c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1),
                      yvo_e_ok)
                << last_error(t.c.handle).second;
            EXPECT_EQ(t.run(fmt::format("SELECT $timestamp, v, c FROM {}", name)), before);
        }
}

// Doubles compare as `=` compares them: -0.0 duplicates 0.0, and every NaN,
// whatever its bits, is the one NULL. Upsert without a column list keeps
// the row there, as an equal row changes nothing.
TEST(null_duplicates, doubles_are_duplicates_when_they_compare_equal)
{
    nulls_cluster t;
    const double other_nan = std::bit_cast<double>(std::uint64_t{0x7FF0'0000'0000'0001});
    ASSERT_TRUE(std::isnan(other_nan));
    const struct
    {
        const char * name;
        double stored, pushed;
        const char * kept;
    } cases[] = {
        {"zeros", 0.0, -0.0, "0"},
        {"negative_zero_first", -0.0, 0.0, "-0"},
        {"nans", std::numeric_limits<double>::quiet_NaN(), other_nan, "<null>"},
    };
    for (const auto & item : cases)
        for (const auto mode :
             {yvo_exp_batch_deduplication_mode_drop, yvo_exp_batch_deduplication_mode_upsert,
              yvo_exp_batch_deduplication_mode_disabled}) {
            const std::string name = fmt::format("nz_{}_{}", item.name, static_cast<int>(mode));
            SCOPED_TRACE(name);
            t.run(fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, d DOUBLE) SHARD_SIZE = 1d", name));
            const yvo_timespec_t time{midnight, 0};
            // The stored row first, then the pushed one in the case's mode.
            for (const bool second : {false, true}) {
                const double d = second ? item.pushed : item.stored;
                const yvo_exp_batch_push_column_t columns[] = {{"d", yvo_ts_column_double, &d}};
                yvo_exp_batch_push_table_t table{};
                table.name = name.c_str();
                table.data = {1, 1, &time, columns};
                table.deduplication_mode = second ? mode : yvo_exp_batch_deduplication_mode_disabled;
                ASSERT_EQ(yvo_exp_batch_push(t.c.handle, yvo_exp_batch_push_fast, &table, nullptr, 1),
                          yvo_e_ok)
                    << last_error(t.c.handle).second;
            }
            if (mode == yvo_exp_batch_deduplication_mode_disabled) {
                EXPECT_EQ(t.run(fmt::format("SELECT d FROM {}", name)).size(), 2u);
                t.run(fmt::format("DELETE FROM {} WHERE DUPLICATE", name));
            }
            EXPECT_EQ(t.run(fmt::format("SELECT d FROM {}", name)), (rows{{item.kept}}));
        }
}

// The NULLs the write road found kept beside an equal row: a NULL an UPDATE
// computed from a NULL (the product of a pushed NaN and -1.0, the sum of a
// pushed INT64_MIN and 1), met by a NULL pushed at another time of the shard
// with where_duplicate {"b"} or by an equal row at its time; and a STRING
// NULL a CSV file's empty cell brings to IMPORT with DEDUPLICATE = DROP
// beside a row that left the cell out. Each write answers success and
// leaves the one row the reference's rule keeps.
TEST(null_duplicates, nulls_the_write_road_met_are_the_one_null)
{
    nulls_cluster t;
    const column_kind & int64 = kinds[0];
    const column_kind & double_ = kinds[1];
    const auto push_b = [&](const std::string & name, const column_kind & kind, std::int64_t second,
                            std::int64_t v, yvo_exp_batch_deduplication_mode_t mode) {
        const yvo_timespec_t time{midnight + second, 0};
        const std::int64_t null_int = std::numeric_limits<std::int64_t>::min();
        const double null_double = std::numeric_limits<double>::quiet_NaN();
        const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, &v},
                                                       {"b", kind.pushed,
                                                        kind.pushed == yvo_ts_column_double
                                                            ? static_cast<const void *>(&null_double)
                                                            : static_cast<const void *>(&null_int)}};
        const char * compared[] = {"b"};
        yvo_exp_batch_push_table_t table{};
        table.name = name.c_str();
        table.data = {1, 2, &time, columns};
        table.deduplication_mode = mode;
        table.where_duplicate = compared;
        table.where_duplicate_count = mode == yvo_exp_batch_deduplication_mode_disabled ? 0 : 1;
        EXPECT_EQ(yvo_exp_batch_push(t.c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1),
                  yvo_e_ok)
            << last_error(t.c.handle).second;
    };
    const struct
    {
        const char * name;
        const column_kind & kind;
        const char * update;
        // 0: a push at 01:00 dropping by {b}; 1: one upserting by {b}; 2:
        // an equal row at 00:00, then DELETE ... WHERE DUPLICATE.
        int road;
        rows kept;
    } cases[] = {
        {"product_drop", double_, "b * -1.0", 0, {{"1704067200.000000000", "1", "<null>"}}},
        {"product_upsert", double_, "b * -1.0", 1, {{"1704070800.000000000", "2", "<null>"}}},
        {"product_delete", double_, "b * -1.0", 2, {{"1704067200.000000000", "1", "<null>"}}},
        {"sum_drop", int64, "b + 1", 0, {{"1704067200.000000000", "1", "<null>"}}},
        {"sum_upsert", int64, "b + 1", 1, {{"1704070800.000000000", "2", "<null>"}}},
        {"sum_delete", int64, "b + 1", 2, {{"1704067200.000000000", "1", "<null>"}}},
    };
    for (const auto & item : cases) {
        const std::string name = fmt::format("nc_{}", item.name);
        SCOPED_TRACE(name);
        t.run(fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, v INT64, b {}) SHARD_SIZE = 1d", name,
                          item.kind.type));
        push_b(name, item.kind, 0, 1, yvo_exp_batch_deduplication_mode_disabled);
        t.run(fmt::format("UPDATE {} SET b = {}", name, item.update));
        const auto select = fmt::format("SELECT $timestamp, v, b FROM {}", name);
        ASSERT_EQ(t.run(select), (rows{{"1704067200.000000000", "1", "<null>"}}));
        if (item.road == 2) {
            push_b(name, item.kind, 0, 1, yvo_exp_batch_deduplication_mode_disabled);
            t.run(fmt::format("DELETE FROM {} WHERE DUPLICATE", name));
        } else {
            push_b(name, item.kind, 3600, 2,
                   item.road == 0 ? yvo_exp_batch_deduplication_mode_drop
                                  : yvo_exp_batch_deduplication_mode_upsert);
        }
        EXPECT_EQ(t.run(select), item.kept);
    }

    t.run("CREATE TABLE nc_text ($timestamp TIMESTAMP, a STRING, e STRING) SHARD_SIZE = 1200s");
    t.run("INSERT INTO nc_text ($timestamp, e) VALUES (2024-01-01T03:50:00, 'cc')");
    const auto file = (t.folder.path / "nc_text.csv").string();
    std::ofstream{file} << "$timestamp,a,e\n2024-01-01T03:50:00Z,,cc\n";
    t.run(fmt::format("IMPORT INTO nc_text FILES (uris = ['{}'], DEDUPLICATE = DROP)", file));
    EXPECT_EQ(t.run("SELECT $timestamp, a, e FROM nc_text"),
              (rows{{"1704081000.000000000", "<null>", "cc"}}));
}

} // namespace YVO_FILE_ID
