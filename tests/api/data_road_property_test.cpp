// Random pushes read back every way the flat interface reads: rows of every
// column kind at times across shard edges, pushed in random modes and
// orders, then read through random (overlapping, before 1970) ranges by the
// bulk reader in random blocks, flat and Arrow, and by the local reader at
// once and streamed. Every row in the union of the ranges must come back
// exactly once, in time order, value for value.

#include "api_test_support.hpp"
#include "read_rows.hpp"

#include "node/test_node.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
using yvo::test_node::cluster;

constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t ns_per_s = 1'000'000'000;

// The table's columns after "$timestamp", in schema order; the symbol column
// is pushed as strings.
const std::vector<std::string> column_names{"d", "b", "i", "ts", "s", "y"};
const yvo_ts_column_type_t pushed_types[] = {yvo_ts_column_double, yvo_ts_column_blob,
                                             yvo_ts_column_int64,  yvo_ts_column_timestamp,
                                             yvo_ts_column_string, yvo_ts_column_string};
const yvo_ts_column_type_t table_types[] = {yvo_ts_column_double, yvo_ts_column_blob,
                                            yvo_ts_column_int64,  yvo_ts_column_timestamp,
                                            yvo_ts_column_string, yvo_ts_column_symbol};

struct model_row
{
    yvo_timespec_t time{};
    std::vector<std::string> cells;
};

bool before(const yvo_timespec_t & a, const yvo_timespec_t & b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

__int128 ns_of(const yvo_timespec_t & t)
{
    return static_cast<__int128>(t.tv_sec) * ns_per_s + t.tv_nsec;
}

yvo_timespec_t time_of(__int128 ns)
{
    __int128 seconds = ns / ns_per_s;
    __int128 rest = ns % ns_per_s;
    if (rest < 0) {
        rest += ns_per_s;
        --seconds;
    }
    return {static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(rest)};
}

// One randomly made push of one table: rows and their columns, owned here.
struct random_push
{
    std::vector<yvo_timespec_t> times;
    std::vector<double> doubles;
    std::vector<std::string> blob_bytes;
    std::vector<yvo_blob_t> blobs;
    std::vector<std::int64_t> ints;
    std::vector<yvo_timespec_t> stamps;
    std::vector<std::string> texts;
    std::vector<yvo_string_t> strings;
    std::vector<std::string> symbol_texts;
    std::vector<yvo_string_t> symbols;
    std::vector<yvo_exp_batch_push_column_t> columns;
    std::vector<yvo_ts_range_t> truncated;

    std::vector<model_row> rows() const
    {
        std::vector<model_row> out;
        for (std::size_t r = 0; r < times.size(); ++r) {
            model_row row{times[r], {}};
            for (const auto & column : columns)
                row.cells.push_back(cell_text(column.data_type, column.data, r));
            out.push_back(std::move(row));
        }
        return out;
    }
};

class random_data_road
{
  public:
    explicit random_data_road(std::uint64_t seed) : random_{seed} {}

    std::int64_t pick(std::int64_t low, std::int64_t high)
    {
        return std::uniform_int_distribution<std::int64_t>{low, high}(random_);
    }
    bool chance(int percent) { return pick(0, 99) < percent; }
    template <typename T> const T & one_of(const std::vector<T> & values)
    {
        return values[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(values.size()) - 1))];
    }
    std::mt19937_64 & engine() { return random_; }

    // A row time: on a shard edge, just before or after one, or anywhere in
    // the table's span of `shards` shards from `base_ms`.
    yvo_timespec_t row_time(std::int64_t base_ms, std::int64_t shard_ms, std::int64_t shards)
    {
        const __int128 start = (static_cast<__int128>(base_ms) + pick(0, shards - 1) * shard_ms) * 1'000'000;
        const __int128 width = static_cast<__int128>(shard_ms) * 1'000'000;
        __int128 offset = 0;
        switch (pick(0, 5)) {
        case 0:
            offset = 0;
            break;
        case 1:
            offset = 1;
            break;
        case 2:
            offset = width - 1;
            break;
        case 3:
            offset = width - 1'000'000;
            break;
        default:
            offset = pick(0, static_cast<std::int64_t>(width - 1));
            break;
        }
        return time_of(start + offset);
    }

    std::string letters(std::size_t most)
    {
        std::string text(static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(most))), 'a');
        for (auto & c : text)
            c = static_cast<char>('a' + pick(0, 25));
        return text;
    }

    random_push make_push(std::size_t count, std::int64_t base_ms, std::int64_t shard_ms, std::int64_t shards)
    {
        random_push p;
        for (std::size_t r = 0; r < count; ++r) {
            p.times.push_back(row_time(base_ms, shard_ms, shards));
            switch (pick(0, 9)) {
            case 0:
                p.doubles.push_back(std::numeric_limits<double>::quiet_NaN());
                break;
            case 1:
                p.doubles.push_back(-0.0);
                break;
            case 2:
                p.doubles.push_back(std::numeric_limits<double>::infinity());
                break;
            default:
                p.doubles.push_back(std::uniform_real_distribution<double>{-1e9, 1e9}(random_));
                break;
            }
            std::string bytes = letters(12);
            if (!bytes.empty() && chance(30))
                bytes[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(bytes.size()) - 1))] = '\0';
            p.blob_bytes.push_back(std::move(bytes));
            p.ints.push_back(chance(10) ? min64 : pick(min64 + 1, std::numeric_limits<std::int64_t>::max()));
            // Column timestamps before and after 1970, within what 64-bit
            // nanoseconds hold (the Arrow output), and the null timestamp.
            p.stamps.push_back(
                chance(10) ? yvo_timespec_t{min64, min64}
                           : yvo_timespec_t{pick(-9'000'000'000, 9'000'000'000), pick(0, ns_per_s - 1)});
            p.texts.push_back(letters(20));
            p.symbol_texts.push_back(chance(15) ? std::string{} : "sym" + std::to_string(pick(0, 6)));
        }
        for (std::size_t r = 0; r < count; ++r) {
            const auto & blob = p.blob_bytes[r];
            p.blobs.push_back({blob.empty() ? nullptr : blob.data(), blob.size()});
            const auto & text = p.texts[r];
            p.strings.push_back({text.empty() && chance(50) ? nullptr : text.data(), text.size()});
            const auto & symbol = p.symbol_texts[r];
            p.symbols.push_back({symbol.empty() ? nullptr : symbol.data(), symbol.size()});
        }
        p.columns = {
            {"d", yvo_ts_column_double, p.doubles.data()}, {"b", yvo_ts_column_blob, p.blobs.data()},
            {"i", yvo_ts_column_int64, p.ints.data()},     {"ts", yvo_ts_column_timestamp, p.stamps.data()},
            {"s", yvo_ts_column_string, p.strings.data()}, {"y", yvo_ts_column_string, p.symbols.data()}};
        return p;
    }

    // Ranges over the table's span and beyond it: from before 1970, on
    // shard edges, around row times; overlapping or not, never reversed.
    std::vector<yvo_ts_range_t> make_ranges(std::int64_t base_ms, std::int64_t shard_ms, std::int64_t shards)
    {
        std::vector<yvo_ts_range_t> ranges;
        const auto count = pick(1, 4);
        for (std::int64_t k = 0; k < count; ++k) {
            auto edge = [&] {
                switch (pick(0, 4)) {
                case 0:
                    return time_of(static_cast<__int128>(-pick(1, 1'000'000)) * ns_per_s);
                case 1:
                    return time_of((static_cast<__int128>(base_ms) + pick(0, shards) * shard_ms) * 1'000'000);
                default:
                    return row_time(base_ms, shard_ms, shards + 1);
                }
            };
            auto b = edge();
            auto e = edge();
            if (before(e, b)) std::swap(b, e);
            ranges.push_back({b, e});
        }
        return ranges;
    }

  private:
    std::mt19937_64 random_;
};

bool inside(const yvo_timespec_t & t, const std::vector<yvo_ts_range_t> & ranges)
{
    return std::ranges::any_of(
        ranges, [&](const yvo_ts_range_t & r) { return !before(t, r.begin) && before(t, r.end); });
}

// The rows read must be the expected ones: in time order, and the same rows
// once each (rows of one time may come in any order).
void expect_same_rows(std::vector<read_row> got, std::vector<model_row> expected, const std::string & how)
{
    SCOPED_TRACE(how);
    for (std::size_t r = 1; r < got.size(); ++r)
        ASSERT_FALSE(before(got[r].time, got[r - 1].time)) << "row " << r << " out of time order";
    using key = std::pair<std::pair<std::int64_t, std::int64_t>, std::vector<std::string>>;
    std::vector<key> read_keys;
    std::vector<key> expected_keys;
    for (auto & row : got)
        read_keys.push_back({{row.time.tv_sec, row.time.tv_nsec}, std::move(row.cells)});
    for (auto & row : expected)
        expected_keys.push_back({{row.time.tv_sec, row.time.tv_nsec}, std::move(row.cells)});
    std::ranges::sort(read_keys);
    std::ranges::sort(expected_keys);
    ASSERT_EQ(read_keys.size(), expected_keys.size());
    for (std::size_t r = 0; r < read_keys.size(); ++r) {
        ASSERT_EQ(read_keys[r].first, expected_keys[r].first) << "row " << r;
        ASSERT_EQ(read_keys[r].second, expected_keys[r].second)
            << "row " << r << " at " << read_keys[r].first.first << "." << read_keys[r].first.second;
    }
}

// The local reader reads the null of a column's type (NaN, INT64_MIN, the
// null timestamp, an empty blob, string or symbol) as no value, "-".
std::vector<model_row> as_the_local_reader_reads(std::vector<model_row> rows)
{
    for (auto & row : rows)
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            std::string & cell = row.cells[c];
            bool null = cell.empty();
            switch (table_types[c]) {
            case yvo_ts_column_double:
                null = cell == "nan";
                break;
            case yvo_ts_column_int64:
                null = cell == std::to_string(std::numeric_limits<std::int64_t>::min());
                break;
            case yvo_ts_column_timestamp:
                null = cell == "null";
                break;
            default:
                break;
            }
            if (null) cell = "-";
        }
    return rows;
}

// Cells of the named columns put back into schema order; "$table" and
// "$timestamp" must hold the table's name and the row's time.
std::vector<read_row> in_schema_order(std::vector<read_row> rows, const std::vector<std::string> & names,
                                      const std::string & table)
{
    for (auto & row : rows) {
        std::map<std::string, std::string> by_name;
        for (std::size_t c = 0; c < names.size(); ++c)
            by_name[names[c]] = row.cells[c];
        if (by_name.contains("$table")) {
            EXPECT_EQ(by_name["$table"], table);
        }
        if (by_name.contains("$timestamp")) {
            EXPECT_EQ(by_name["$timestamp"], time_text(row.time));
        }
        row.cells.clear();
        for (const auto & name : column_names)
            row.cells.push_back(by_name.at(name));
    }
    return rows;
}

TEST(data_road_property, every_row_of_the_union_comes_back_once_in_time_order_value_for_value)
{
    cluster nodes{{.nodes = 3}};
    open_handle writer;
    open_handle reader_handle;
    ASSERT_EQ(yvo_connect(writer, nodes.uri().c_str()), yvo_e_ok);
    ASSERT_EQ(yvo_connect(reader_handle, nodes.uri().c_str()), yvo_e_ok);

    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        random_data_road random{seed};
        const std::string table = "t" + std::to_string(seed);
        const std::string symtable = "sy" + std::to_string(seed);
        const std::int64_t shard_ms =
            random.one_of(std::vector<std::int64_t>{1'000, 60'000, 3'600'000, 86'400'000});
        const std::int64_t shards = random.pick(1, 12);
        // From the epoch itself, or from a random shard edge.
        const std::int64_t base_ms =
            random.chance(25) ? 0 : random.pick(0, 30'000'000'000 / shard_ms) * shard_ms;

        std::vector<yvo_ts_column_info_ex_t> definition{{"$timestamp", yvo_ts_column_timestamp, nullptr}};
        for (std::size_t c = 0; c < column_names.size(); ++c)
            definition.push_back(
                {column_names[c].c_str(), table_types[c], c == 5 ? symtable.c_str() : nullptr});
        ASSERT_EQ(yvo_ts_create_ex(writer, table.c_str(), static_cast<std::uint64_t>(shard_ms),
                                   definition.data(), definition.size(), 0),
                  yvo_e_ok);

        std::vector<model_row> stored;
        const auto push_count = random.pick(1, 3);
        for (std::int64_t k = 0; k < push_count; ++k) {
            auto p =
                random.make_push(static_cast<std::size_t>(random.pick(1, 200)), base_ms, shard_ms, shards);
            const auto mode = random.one_of(std::vector<yvo_exp_batch_push_mode_t>{
                yvo_exp_batch_push_transactional, yvo_exp_batch_push_truncate, yvo_exp_batch_push_fast,
                yvo_exp_batch_push_async});
            yvo_exp_batch_push_table_t pushed{};
            pushed.name = table.c_str();
            pushed.data = {p.times.size(), p.columns.size(), p.times.data(), p.columns.data()};
            if (mode == yvo_exp_batch_push_truncate) {
                // Ranges of 1970 on: what was stored in them goes first.
                for (auto range : random.make_ranges(base_ms, shard_ms, shards)) {
                    if (range.begin.tv_sec < 0) range.begin = {0, 0};
                    if (range.end.tv_sec < 0) range.end = {0, 0};
                    p.truncated.push_back(range);
                }
                pushed.truncate_ranges = p.truncated.data();
                pushed.truncate_range_count = p.truncated.size();
                std::erase_if(stored, [&](const model_row & row) { return inside(row.time, p.truncated); });
            }
            // The caller's schema, or the one the push retrieves.
            std::vector<yvo_exp_batch_push_column_schema_t> column_schemas;
            for (std::size_t c = 0; c < column_names.size(); ++c)
                column_schemas.push_back(
                    {table_types[c], c, c == 5 ? symtable.c_str() : nullptr, column_names[c].c_str()});
            const yvo_exp_batch_push_table_schema_t schema{static_cast<std::size_t>(shard_ms), 0,
                                                           column_schemas.data(), column_schemas.size()};
            const yvo_exp_batch_push_table_schema_t * schemas = nullptr;
            const auto schema_kind = random.pick(0, 2);
            if (schema_kind != 0) schemas = &schema;
            if (schema_kind == 2) pushed.creation = yvo_exp_batch_create_new_table;
            SCOPED_TRACE("push " + std::to_string(k) + " in mode " + std::to_string(mode) + ", schema kind " +
                         std::to_string(schema_kind));
            ASSERT_EQ(yvo_exp_batch_push(writer, mode, &pushed, &schemas, 1), yvo_e_ok)
                << last_error(writer).second;
            if (schema_kind == 0) yvo_release(writer, schemas);
            for (auto & row : p.rows())
                stored.push_back(std::move(row));
        }

        for (int read = 0; read < 3; ++read) {
            auto ranges = random.make_ranges(base_ms, shard_ms, shards);
            const bool whole = random.chance(15);
            std::vector<model_row> expected;
            for (const auto & row : stored)
                if (whole || inside(row.time, ranges)) expected.push_back(row);
            // The bulk reader takes its ranges sorted.
            auto sorted = ranges;
            std::ranges::sort(sorted, [](const yvo_ts_range_t & a, const yvo_ts_range_t & b) {
                return std::tuple{a.begin.tv_sec, a.begin.tv_nsec, a.end.tv_sec, a.end.tv_nsec} <
                       std::tuple{b.begin.tv_sec, b.begin.tv_nsec, b.end.tv_sec, b.end.tv_nsec};
            });
            const yvo_bulk_reader_table_t bulk{table.c_str(), whole ? nullptr : sorted.data(),
                                               whole ? 0 : sorted.size()};

            for (const bool arrow : {false, true}) {
                // All columns, or the named ones in a random order with the
                // two special columns among them.
                std::vector<std::string> named;
                if (random.chance(50)) {
                    named = column_names;
                    named.push_back("$timestamp");
                    if (random.chance(50)) named.push_back("$table");
                    std::ranges::shuffle(named, random.engine());
                }
                std::vector<const char *> wanted;
                for (const auto & name : named)
                    wanted.push_back(name.c_str());
                const auto block = static_cast<std::size_t>(
                    random.one_of(std::vector<std::int64_t>{0, 1, 7, random.pick(1, 400)}));
                yvo_bulk_reader_t reader = nullptr;
                ASSERT_EQ(
                    yvo_bulk_reader_fetch(reader_handle, wanted.data(), wanted.size(), &bulk, 1, &reader),
                    yvo_e_ok)
                    << last_error(reader_handle).second;
                std::vector<std::string> names = named;
                std::vector<read_row> rows;
                if (arrow) {
                    rows = arrow_rows(reader_handle, reader, block, names);
                } else {
                    rows = bulk_rows(reader_handle, reader, block);
                    if (named.empty()) {
                        names = {"$table"};
                        names.insert(names.end(), column_names.begin(), column_names.end());
                    }
                }
                yvo_release(reader_handle, reader);
                expect_same_rows(in_schema_order(std::move(rows), names, table), expected,
                                 std::string{arrow ? "Arrow" : "flat"} + " bulk read in blocks of " +
                                     std::to_string(block) +
                                     (named.empty() ? ", every column" : ", named columns"));
            }

            if (whole) continue;
            std::vector<local_column> columns;
            std::vector<yvo_ts_column_info_t> infos;
            for (std::size_t c = 0; c < column_names.size(); ++c) {
                columns.push_back({column_names[c], table_types[c]});
                infos.push_back({column_names[c].c_str(), table_types[c]});
            }
            std::ranges::shuffle(ranges, random.engine());
            for (const bool streamed : {false, true}) {
                yvo_local_table_t local = nullptr;
                ASSERT_EQ(
                    yvo_ts_local_table_init(reader_handle, table.c_str(), infos.data(), infos.size(), &local),
                    yvo_e_ok);
                ASSERT_EQ(streamed ? yvo_ts_table_stream_ranges(local, ranges.data(), ranges.size())
                                   : yvo_ts_table_get_ranges(local, ranges.data(), ranges.size()),
                          yvo_e_ok);
                expect_same_rows(local_rows(reader_handle, local, columns),
                                 as_the_local_reader_reads(expected),
                                 streamed ? "local reader, streamed" : "local reader, at once");
                yvo_release(reader_handle, local);
            }
        }
    }
}

} // namespace YVO_FILE_ID
