// The random reader through the flat interface: argument checks with their
// last errors, a fetch of pushed rows, and readers that are gone.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "late_cluster.hpp"
#include "node/test_node.hpp"
#include "support/within_bound.hpp"

#include "client/tables/evaluate_select_message.hpp"
#include "errors/map_error.hpp"
#include "serialization/protocol/ts/table_listings.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::test_node::cluster;

constexpr std::int64_t base = 1'700'000'000;

// q: $timestamp, px double, sym symbol (px); two rows.
struct quotes
{
    cluster nodes{{.nodes = 3}};
    open_handle h;

    quotes()
    {
        EXPECT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"px", yvo_ts_column_double, nullptr},
                                                   {"sym", yvo_ts_column_symbol, "px"}};
        EXPECT_EQ(yvo_ts_create_ex(h, "q", 3'600'000, columns, 3, 0), yvo_e_ok);
        const yvo_timespec_t times[] = {{base, 0}, {base + 10, 0}};
        const double px[] = {1.25, 2.5};
        const yvo_string_t sym[] = {{"EURUSD", 6}, {"GBPUSD", 6}};
        const yvo_exp_batch_push_column_t data[] = {{"px", yvo_ts_column_double, px},
                                                    {"sym", yvo_ts_column_string, sym}};
        yvo_exp_batch_push_table_t table{};
        table.name = "q";
        table.data = {2, 2, times, data};
        EXPECT_EQ(yvo_exp_batch_push(h, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);
    }
};

const yvo_ts_range_t day{{base - 3600, 0}, {base + 86'400, 0}};

TEST(random_reader_functions, creation_arguments_are_checked_with_their_texts)
{
    const char * columns[] = {"$timestamp", "px"};
    yvo_random_reader_t reader = nullptr;
    EXPECT_EQ(yvo_random_reader_init(nullptr, "q", columns, 2, nullptr, &reader), yvo_e_invalid_handle);

    quotes q;
    struct case_t
    {
        const char * table;
        const char ** columns;
        std::size_t count;
        const char * filter;
        yvo_random_reader_t * out;
        yvo_error_t code;
        const char * message;
    };
    const char * first_not_timestamp[] = {"px"};
    const std::string long_filter(1025, 'x');
    const std::vector<case_t> cases{
        {"..q", columns, 2, nullptr, &reader, yvo_e_reserved_alias, "Got table with reserved alias name"},
        {"q", nullptr, 2, nullptr, &reader, yvo_e_invalid_argument, "Got zero columns"},
        {"q", columns, 0, nullptr, &reader, yvo_e_invalid_argument, "Got zero columns"},
        {"q", columns, 2, "", &reader, yvo_e_invalid_argument, "Got empty filter"},
        {"q", columns, 2, long_filter.c_str(), &reader, yvo_e_alias_too_long,
         "Got too big filter (max 1024 characters)"},
        {"q", columns, 2, nullptr, nullptr, yvo_e_invalid_argument, "Got NULL reader output parameter"},
        {"q", first_not_timestamp, 1, nullptr, &reader, yvo_e_invalid_argument, nullptr},
        {"q", columns, 2, "((", &reader, yvo_e_invalid_argument, nullptr},
        {"missing", columns, 2, nullptr, &reader, yvo_e_alias_not_found, nullptr},
    };
    for (const auto & c : cases) {
        reader = reinterpret_cast<yvo_random_reader_t>(&q);
        EXPECT_EQ(yvo_random_reader_init(q.h, c.table, c.columns, c.count, c.filter, c.out), c.code)
            << c.table;
        if (c.message == nullptr) {
            EXPECT_EQ(reader, nullptr);
        } else {
            EXPECT_EQ(last_error(q.h).second, std::string{"at yvo_random_reader_init: "} + c.message);
        }
    }
}

TEST(random_reader_functions, pushed_rows_come_back_and_a_released_reader_is_refused)
{
    quotes q;
    const char * columns[] = {"$timestamp", "sym", "px"};
    yvo_random_reader_t reader = nullptr;
    ASSERT_EQ(yvo_random_reader_init(q.h, "q", columns, 3, "WHERE px > 2", &reader), yvo_e_ok);
    ASSERT_NE(reader, nullptr);

    yvo_exp_batch_push_table_data_t data{};
    EXPECT_EQ(yvo_random_reader_fetch(reader, nullptr, 1, &data), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(q.h).second, "at yvo_random_reader_fetch: Got zero ranges");
    EXPECT_EQ(yvo_random_reader_fetch(reader, &day, 0, &data), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_random_reader_fetch(reader, &day, 1, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(q.h).second, "at yvo_random_reader_fetch: Got NULL data output parameter");

    data.row_count = 99;
    ASSERT_EQ(yvo_random_reader_fetch(reader, &day, 1, &data), yvo_e_ok);
    ASSERT_EQ(data.row_count, 1u);
    ASSERT_EQ(data.column_count, 2u);
    EXPECT_EQ(data.timestamps[0].tv_sec, base + 10);
    EXPECT_STREQ(data.columns[0].name, "sym");
    EXPECT_EQ(data.columns[0].data_type, yvo_ts_column_symbol);
    const auto & symbol = static_cast<const yvo_string_t *>(data.columns[0].data)[0];
    EXPECT_EQ(std::string(symbol.data, symbol.length), "GBPUSD");
    EXPECT_EQ(static_cast<const double *>(data.columns[1].data)[0], 2.5);

    // Without a filter every row is read.
    yvo_random_reader_t all = nullptr;
    ASSERT_EQ(yvo_random_reader_init(q.h, "q", columns, 3, nullptr, &all), yvo_e_ok);
    ASSERT_EQ(yvo_random_reader_fetch(all, &day, 1, &data), yvo_e_ok);
    EXPECT_EQ(data.row_count, 2u);

    yvo_release(q.h, reader);
    EXPECT_EQ(yvo_random_reader_fetch(reader, &day, 1, &data), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_random_reader_fetch(nullptr, &day, 1, &data), yvo_e_invalid_argument);
    std::uint32_t not_a_reader[4] = {0x5E271337u, 0, 0, 0};
    EXPECT_EQ(yvo_random_reader_fetch(reinterpret_cast<yvo_random_reader_t>(not_a_reader), &day, 1, &data),
              yvo_e_invalid_argument);
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;

// Table "r": $timestamp, s string, b blob, n int64, `shard_ms` shards; the
// rows pushed at base + the given seconds, s and b empty in every other one
// and n its second.
struct spaced_rows
{
    connected_cluster c{3};

    spaced_rows(std::int64_t shard_ms, const std::vector<std::int64_t> & seconds)
    {
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"s", yvo_ts_column_string},
                                                {"b", yvo_ts_column_blob},
                                                {"n", yvo_ts_column_int64}};
        EXPECT_EQ(yvo_ts_create(c.handle, "r", shard_ms, columns, 4), yvo_e_ok);
        std::vector<yvo_timespec_t> times;
        std::vector<yvo_string_t> s;
        std::vector<yvo_blob_t> b;
        std::vector<std::int64_t> n;
        for (std::size_t i = 0; i < seconds.size(); ++i) {
            times.push_back({base + seconds[i], 0});
            // An empty value has an address: the pushed bytes are "", not
            // no bytes.
            s.push_back(i % 2 == 0 ? yvo_string_t{"", 0} : yvo_string_t{"text", 4});
            b.push_back(i % 2 == 0 ? yvo_blob_t{"", 0} : yvo_blob_t{"\0\1", 2});
            n.push_back(seconds[i]);
        }
        const yvo_exp_batch_push_column_t data[] = {{"s", yvo_ts_column_string, s.data()},
                                                    {"b", yvo_ts_column_blob, b.data()},
                                                    {"n", yvo_ts_column_int64, n.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "r";
        table.data = {seconds.size(), 3, times.data(), data};
        EXPECT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1),
                  yvo_e_ok);
    }

    // The n of every row a fetch of `ranges` gives, in its order.
    std::vector<std::int64_t> read(const std::vector<yvo_ts_range_t> & ranges,
                                   yvo_exp_batch_push_table_data_t * kept = nullptr,
                                   yvo_random_reader_t * reader_out = nullptr)
    {
        const char * columns[] = {"$timestamp", "s", "b", "n"};
        yvo_random_reader_t reader = nullptr;
        EXPECT_EQ(yvo_random_reader_init(c.handle, "r", columns, 4, nullptr, &reader), yvo_e_ok);
        yvo_exp_batch_push_table_data_t data{};
        EXPECT_EQ(yvo_random_reader_fetch(reader, ranges.data(), ranges.size(), &data), yvo_e_ok);
        std::vector<std::int64_t> out;
        for (std::size_t r = 0; r < data.row_count; ++r) {
            out.push_back(static_cast<const std::int64_t *>(data.columns[2].data)[r]);
            EXPECT_EQ(data.timestamps[r].tv_sec, base + out.back());
        }
        if (kept != nullptr) {
            *kept = data;
            *reader_out = reader;
        } else {
            yvo_release(c.handle, reader);
        }
        return out;
    }
};

yvo_ts_range_t seconds_range(std::int64_t from, std::int64_t to)
{
    return {{base + from, 0}, {base + to, 0}};
}

// The ranges are sorted and joined before the read: the rows come once
// each, in time order, whatever the order, repeats or overlaps of the
// ranges (reader.h).
TEST(random_reader_functions, ranges_in_any_order_read_the_rows_of_their_union_once_in_time_order)
{
    spaced_rows t{3'600'000, {1, 2, 3, 4}};
    using ranges = std::vector<yvo_ts_range_t>;
    using rows = std::vector<std::int64_t>;
    const struct
    {
        const char * what;
        ranges given;
        rows expected;
    } cases[] = {
        {"later range first", {seconds_range(3, 5), seconds_range(1, 3)}, {1, 2, 3, 4}},
        {"one range twice", {seconds_range(2, 4), seconds_range(2, 4)}, {2, 3}},
        {"overlapping", {seconds_range(1, 4), seconds_range(2, 5)}, {1, 2, 3, 4}},
        {"touching, out of order",
         {seconds_range(4, 5), seconds_range(1, 2), seconds_range(2, 4)},
         {1, 2, 3, 4}},
        {"empty and reversed", {seconds_range(2, 2), seconds_range(4, 1)}, {}},
        {"a reversed one beside", {seconds_range(4, 1), seconds_range(3, 4)}, {3}},
    };
    for (const auto & c : cases)
        EXPECT_EQ(t.read(c.given), c.expected) << c.what;
}

// A table stores NULL in a string or blob column as an empty value: a value
// pushed empty comes back as a missing one, a null pointer of length 0
// (reader.h, docs/query-language.md "NULL").
TEST(random_reader_functions, an_empty_string_or_blob_comes_back_missing)
{
    spaced_rows t{3'600'000, {1, 2, 3, 4}};
    yvo_exp_batch_push_table_data_t data{};
    yvo_random_reader_t reader = nullptr;
    ASSERT_EQ(t.read({seconds_range(0, 10)}, &data, &reader), (std::vector<std::int64_t>{1, 2, 3, 4}));
    const auto * s = static_cast<const yvo_string_t *>(data.columns[0].data);
    const auto * b = static_cast<const yvo_blob_t *>(data.columns[1].data);
    for (std::size_t r = 0; r < 4; ++r) {
        if (r % 2 == 0) {
            EXPECT_EQ(s[r].data, nullptr) << r;
            EXPECT_EQ(s[r].length, 0u) << r;
            EXPECT_EQ(b[r].content, nullptr) << r;
            EXPECT_EQ(b[r].content_length, 0u) << r;
        } else {
            EXPECT_EQ(std::string(s[r].data, s[r].length), "text") << r;
            EXPECT_EQ(std::string(static_cast<const char *>(b[r].content), b[r].content_length),
                      std::string("\0\1", 2))
                << r;
        }
    }
    yvo_release(t.c.handle, reader);
    // The query language reads the same cells as NULL.
    yvo_query_result_t * result = nullptr;
    ASSERT_EQ(yvo_query(t.c.handle, "SELECT n FROM r WHERE s IS NULL AND b IS NULL", &result), yvo_e_ok);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->row_count, 2u);
    yvo_release(t.c.handle, result);
}

// Over a span of many small shards the reader asks only the shards that
// hold rows (listed first, as the bulk reader does): the requests it sends
// grow with those shards, not with the span.
TEST(random_reader_functions, a_span_of_many_shards_asks_only_those_that_hold_rows)
{
    constexpr std::int64_t year = 365 * 86'400;
    // One-second shards; rows a day and a year apart, and one in 1970.
    spaced_rows t{1'000, {1, 2, 86'400, year, -base + 5}};
    const std::vector<yvo_ts_range_t> span{seconds_range(0, 2 * year)};
    const std::vector<yvo_ts_range_t> all{{{0, 0}, {base + 2 * year, 0}}};
    const std::vector<yvo_ts_range_t> day{seconds_range(0, 86'400 + 1)};
    const auto selects = [&] { return t.c.arrived(yvo::protocol::ts::evaluate_select::number); };

    const std::size_t before = selects();
    EXPECT_EQ(t.read(day), (std::vector<std::int64_t>{1, 2, 86'400}));
    // One request per node: the three shards fit in one batch.
    EXPECT_LE(selects() - before, 3u);

    const std::size_t before_span = selects();
    EXPECT_EQ(t.read(span), (std::vector<std::int64_t>{1, 2, 86'400, year}));
    EXPECT_LE(selects() - before_span, 3u);
    EXPECT_EQ(t.read(all), (std::vector<std::int64_t>{-base + 5, 1, 2, 86'400, year}));

    // With a batch load of one shard, one batch per shard that holds rows.
    ASSERT_EQ(yvo_option_set_client_max_batch_load(t.c.handle, 1), yvo_e_ok);
    const std::size_t before_small = selects();
    EXPECT_EQ(t.read(span), (std::vector<std::int64_t>{1, 2, 86'400, year}));
    EXPECT_EQ(selects() - before_small, 4u * 3u);
}

// A listing that fails (node 0 refuses it) is passed over: every shard of the ranges is asked,
// and the rows are the same.
TEST(random_reader_functions, a_failed_listing_asks_every_shard_of_the_ranges)
{
    spaced_rows t{1'000, {1, 2, 600}};
    t.c.nodes.change_faults([](yvo::test_node::fault_switches & f) {
        f.nodes.at(0).carried = {yvo::test_node::carried_fault::status, 100,
                                 yvo::client::map_error(yvo_e_internal_remote),
                                 yvo::protocol::ts::get_shards::number};
    });
    const auto selects = [&] { return t.c.arrived(yvo::protocol::ts::evaluate_select::number); };
    const std::size_t before = selects();
    EXPECT_EQ(t.read({seconds_range(0, 1000)}), (std::vector<std::int64_t>{1, 2, 600}));
    // 1000 shards in batches of 256: four batches to each node.
    EXPECT_EQ(selects() - before, 4u * 3u);
}

// With a stabilization wait, the reader's making, every reply of the node
// that holds the table's definition late, ends on the time-out of its last
// attempt, within reader.h's three time-outs and the pauses, as without the
// wait: the reader sent its read again after each time-out itself. Waiting
// for the ring and reading again took it 6.8 s at a time-out of 1 s.
TEST(reader_time_outs, a_random_reader_made_with_a_stabilization_wait_ends_within_its_bound)
{
    using yvo::api::test_support::late_cluster;
    const auto made = yvo::api::test_support::time_late_read([](late_cluster & c, bool late) {
        if (late) c.make_late(0, 0, c.owner_of("late"));
        const char * columns[] = {"$timestamp", "v"};
        yvo_random_reader_t reader = nullptr;
        const yvo_error_t code = yvo_random_reader_init(c.fresh, "late", columns, 2, nullptr, &reader);
        yvo_release(c.fresh, reader);
        return code;
    });
    EXPECT_EQ(made.timely_code, yvo_e_ok);
    EXPECT_EQ(made.code, yvo_e_timeout);
    EXPECT_TRUE(yvo::test::within(made.took, yvo::api::test_support::reader_time_out_bound(made.timely)));
}

} // namespace YVO_FILE_ID
