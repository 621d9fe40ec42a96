// The local table reader against the test cluster: pushed rows read back
// row by row, whole or one shard window at a time, and the failures that
// must leave no stale row behind.

#include "client/push/ts_batch_push.hpp"
#include "client/readers/late_read_retries.hpp"
#include "client/readers/local_table.hpp"
#include "client/readers/pushed_rows.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "serialization/chord/chord_message.hpp"
#include "serialization/protocol/ts/table_listings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using test_support::day;
using test_support::every_kind;
using test_support::rows;
using test_support::text;

const std::vector<yvo_ts_column_info_t> every_column{{"d", yvo_ts_column_double},
                                                     {"i", yvo_ts_column_int64},
                                                     {"ts", yvo_ts_column_timestamp},
                                                     {"b", yvo_ts_column_blob},
                                                     {"s", yvo_ts_column_string}};

time::interval days(std::int64_t first, std::int64_t last)
{
    return {{first * day, 0}, {last * day, 0}};
}

class local_table_end_to_end : public ::testing::TestWithParam<std::size_t>
{
  protected:
    local_table_end_to_end() { nodes.tables().put("t", every_kind()); }

    void push(rows & r)
    {
        const auto table = r.table("t");
        ASSERT_EQ(ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr), yvo_e_ok);
    }

    std::unique_ptr<local_table> reader(const std::vector<yvo_ts_column_info_t> & columns = every_column,
                                        yvo_error_t expected = yvo_e_ok)
    {
        auto created = std::make_unique<local_table>(*handle, make_alias("t"));
        EXPECT_EQ(created->set_columns(columns), expected);
        return created;
    }

    // The batches the nodes received: one per node and fetched window (the
    // shard listing of a stream is no range batch).
    std::size_t range_batches() const
    {
        const chord::chord_message batch{std::in_place_type<std::vector<chord::chord_carrier_request>>};
        const auto log = nodes.requests();
        return static_cast<std::size_t>(std::ranges::count_if(log, [&](const test_node::logged_request & r) {
            return r.kind == batch.index() && r.message != protocol::ts::get_shards::number;
        }));
    }

    // Every row left, checked against the pushed rows in time order: row r
    // lies at day r % 3 plus r seconds.
    void expect_rows(local_table & table, const rows & pushed, std::size_t count)
    {
        std::vector<std::size_t> order(count);
        for (std::size_t k = 0; k < count; ++k)
            order[k] = k;
        std::ranges::sort(order, {}, [&](std::size_t r) { return pushed.times[r].tv_sec; });
        for (const std::size_t r : order) {
            SCOPED_TRACE(r);
            yvo::timespec time;
            ASSERT_EQ(table.next_row(time), yvo_e_ok);
            EXPECT_EQ(time, (yvo::timespec{pushed.times[r].tv_sec, 0}));
            double d = 0;
            ASSERT_EQ(table.row_get_double(0, d), yvo_e_ok);
            EXPECT_EQ(d, pushed.doubles[r]);
            std::int64_t i = 0;
            ASSERT_EQ(table.row_get_int64(1, i), yvo_e_ok);
            EXPECT_EQ(i, pushed.ints[r]);
            yvo::timespec ts;
            ASSERT_EQ(table.row_get_timestamp(2, ts), yvo_e_ok);
            EXPECT_EQ(ts, (yvo::timespec{pushed.stamps[r].tv_sec, pushed.stamps[r].tv_nsec}));
            const void * blob = nullptr;
            std::size_t size = 0;
            ASSERT_EQ(table.row_get_blob_no_copy(3, blob, size), yvo_e_ok);
            EXPECT_EQ(std::string(static_cast<const char *>(blob), size), pushed.texts[r]);
            const char * string = nullptr;
            ASSERT_EQ(table.row_get_string(4, string, size), yvo_e_ok);
            EXPECT_EQ(std::string(string, size), pushed.texts[r]);
            handle->objects().release(string);
        }
        yvo::timespec end;
        EXPECT_EQ(table.next_row(end), yvo_e_iterator_end);
    }

    test_node::cluster nodes{test_node::cluster_options{GetParam(), 0}};
    test_node::connected_handle handle{nodes, 1000};
};

TEST_P(local_table_end_to_end, pushed_rows_of_every_kind_come_back_in_time_order)
{
    rows r{30};
    push(r);
    auto table = reader();
    const time::interval all[] = {days(1000, 1003)};
    const auto before = range_batches();
    ASSERT_EQ(table->get_ranges(all), yvo_e_ok);
    // One batch per node.
    EXPECT_EQ(range_batches() - before, GetParam());
    expect_rows(*table, r, 30);
    // A new read starts over.
    ASSERT_EQ(table->get_ranges(all), yvo_e_ok);
    expect_rows(*table, r, 30);
}

TEST_P(local_table_end_to_end, every_node_gets_one_stamped_request_per_column)
{
    auto table = reader({{"s", yvo_ts_column_string}, {"d", yvo_ts_column_double}});
    const time::interval minute[] = {{{60, 0}, {120, 0}}};
    ASSERT_EQ(table->get_ranges(minute), yvo_e_ok);
    // Message 115 version 1, "t" and its zero, the daily shard in ms, the
    // column's index in the schema, one range of 60 s to 120 s, the column's
    // type, no limit, ascending.
    const std::string header{"\x73\x00\x01\x02t\x00\x80\xB8\x99\x29", 10};
    const std::string range{"\x01\x3C\x00\x78\x00", 5};
    const std::string string_column =
        header + std::string{"\x04", 1} + range + std::string{"\x04\x00\x00", 3};
    const std::string double_column =
        header + std::string{"\x00", 1} + range + std::string{"\x00\x00\x00", 3};
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        SCOPED_TRACE(n);
        const auto received = nodes.tables().range_requests(n);
        ASSERT_EQ(received.size(), 2u);
        std::vector<std::string> payloads(2);
        for (const auto & request : received) {
            ASSERT_LT(request.place, 2u);
            // A ring walk, stamped with the read's identity.
            EXPECT_EQ(request.carrier_type, 8u);
            EXPECT_TRUE(request.stamped);
            payloads[request.place] = request.payload;
        }
        EXPECT_EQ(payloads[0], string_column);
        EXPECT_EQ(payloads[1], double_column);
    }
}

TEST_P(local_table_end_to_end, a_stream_fetches_one_shard_window_at_a_time)
{
    rows r{30};
    push(r);
    auto table = reader();
    // Unsorted and overlapping: joined into one range of three days.
    const time::interval ranges[] = {days(1001, 1003), days(1000, 1002)};
    const auto before = range_batches();
    ASSERT_EQ(table->stream_ranges(ranges), yvo_e_ok);
    EXPECT_EQ(range_batches() - before, GetParam());
    EXPECT_EQ(table->pending_ranges().size(), 1u);
    expect_rows(*table, r, 30);
    // Three daily windows.
    EXPECT_EQ(range_batches() - before, 3 * GetParam());
}

TEST_P(local_table_end_to_end, ranges_without_rows_end_at_once)
{
    rows r{6};
    push(r);
    auto table = reader({{"s", yvo_ts_column_string}});
    const time::interval empty[] = {days(2000, 2001)};
    ASSERT_EQ(table->get_ranges(empty), yvo_e_ok);
    yvo::timespec time;
    EXPECT_EQ(table->next_row(time), yvo_e_iterator_end);
    // A stream whose windows hold nothing runs through them all.
    const time::interval streamed[] = {days(1500, 1503)};
    ASSERT_EQ(table->stream_ranges(streamed), yvo_e_ok);
    EXPECT_EQ(table->next_row(time), yvo_e_iterator_end);
    EXPECT_TRUE(table->pending_ranges().empty());
}

TEST_P(local_table_end_to_end, a_failed_read_leaves_no_row_to_read)
{
    rows r{3};
    push(r);
    auto table = reader();
    const time::interval all[] = {days(1000, 1003)};
    ASSERT_EQ(table->get_ranges(all), yvo_e_ok);
    yvo::timespec time;
    ASSERT_EQ(table->next_row(time), yvo_e_ok);

    nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes.back().table_failure_position = 2;
        f.nodes.back().table_failure = yvo_e_alias_not_found;
    });
    EXPECT_NE(table->get_ranges(all), yvo_e_ok);
    double value = 0;
    EXPECT_EQ(table->row_get_double(0, value), yvo_e_invalid_iterator);
    EXPECT_EQ(table->next_row(time), yvo_e_invalid_iterator);

    nodes.change_faults([](test_node::fault_switches & f) { f.nodes.back().table_failure = yvo_e_ok; });
    ASSERT_EQ(table->get_ranges(all), yvo_e_ok);
    expect_rows(*table, r, 3);
}

TEST_P(local_table_end_to_end, works_with_one_pool_thread)
{
    rows r{12};
    push(r);
    node_client_base single{10'000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};
    ASSERT_EQ(single.set_client_max_parallelism(1), yvo_e_ok);
    ASSERT_EQ(single.connect(nodes.uri().c_str()), yvo_e_ok);
    local_table table{single, make_alias("t")};
    ASSERT_EQ(table.set_columns(every_column), yvo_e_ok);
    const time::interval all[] = {days(1000, 1003)};
    ASSERT_EQ(table.stream_ranges(all), yvo_e_ok);
    expect_rows(table, r, 12);
}

INSTANTIATE_TEST_SUITE_P(nodes, local_table_end_to_end, ::testing::Values(1, 3));

class local_table_faults : public ::testing::Test
{
  protected:
    local_table_faults()
    {
        nodes.tables().put("t", every_kind());
        auto schema = every_kind();
        schema.columns.push_back({text("px"), kernel::column_type::double_, 5, {}});
        schema.columns.push_back({text("sym"), kernel::column_type::symbol, 6, text("codes")});
        nodes.tables().put("names", schema);
    }

    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes, 1000};
};

TEST_F(local_table_faults, columns_are_checked_against_the_schema)
{
    const std::string longest(1024, 'c');
    const std::string too_long(1025, 'c');
    struct case_
    {
        const char * name;
        yvo_ts_column_type_t type;
        yvo_error_t expected;
    };
    const std::vector<case_> cases{
        {"px", yvo_ts_column_double, yvo_e_ok},
        {"pxy", yvo_ts_column_double, yvo_e_column_not_found},
        {"p", yvo_ts_column_double, yvo_e_column_not_found},
        {"px", yvo_ts_column_int64, yvo_e_incompatible_type},
        {"", yvo_ts_column_double, yvo_e_invalid_argument},
        {nullptr, yvo_ts_column_double, yvo_e_invalid_argument},
        {"..px", yvo_ts_column_double, yvo_e_reserved_alias},
        {longest.c_str(), yvo_ts_column_double, yvo_e_column_not_found},
        {too_long.c_str(), yvo_ts_column_double, yvo_e_alias_too_long},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name ? std::string{c.name}.substr(0, 8) : "null");
        local_table table{*handle, make_alias("names")};
        const yvo_ts_column_info_t info[] = {{"i", yvo_ts_column_int64}, {c.name, c.type}};
        EXPECT_EQ(table.set_columns(info), c.expected);
    }
    // A column named twice reads the same data twice.
    local_table twice{*handle, make_alias("names")};
    const yvo_ts_column_info_t info[] = {{"px", yvo_ts_column_double}, {"px", yvo_ts_column_double}};
    ASSERT_EQ(twice.set_columns(info), yvo_e_ok);
    EXPECT_EQ(twice.columns()[0].index, 5u);
    EXPECT_EQ(twice.columns()[1].index, 5u);
    EXPECT_EQ(twice.shard_size(), day * 1000);
}

TEST_F(local_table_faults, symbol_columns_read_back_as_their_symbols)
{
    // Symbols pushed as strings, an empty one among them; the reader's
    // handle has never seen the symbol table.
    const std::vector<yvo_timespec_t> times{{1000 * day, 0}, {1000 * day + 1, 0}, {1001 * day, 0}};
    const std::vector<std::string> texts{"EURUSD", "", "GBPUSD"};
    std::vector<yvo_string_t> strings;
    for (const auto & t : texts)
        strings.push_back({t.empty() ? nullptr : t.data(), t.size()});
    const yvo_exp_batch_push_column_t column{"sym", yvo_ts_column_string, strings.data()};
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = "names";
    pushed.data = {times.size(), 1, times.data(), &column};
    test_node::connected_handle writer{nodes, 1000};
    ASSERT_EQ(ts_batch_table_push(*writer, {yvo_exp_batch_push_fast, 0}, {&pushed, 1}, nullptr), yvo_e_ok);

    local_table table{*handle, make_alias("names")};
    const yvo_ts_column_info_t info[] = {{"sym", yvo_ts_column_symbol}};
    ASSERT_EQ(table.set_columns(info), yvo_e_ok);
    const time::interval all[] = {days(1000, 1003)};
    ASSERT_EQ(table.get_ranges(all), yvo_e_ok);
    for (const auto & expected : texts) {
        SCOPED_TRACE(expected);
        yvo::timespec time;
        ASSERT_EQ(table.next_row(time), yvo_e_ok);
        const char * data = nullptr;
        std::size_t size = 0;
        // The empty symbol is the null of the column: an empty cell.
        ASSERT_EQ(table.row_get_symbol_no_copy(0, data, size),
                  expected.empty() ? yvo_e_element_not_found : yvo_e_ok);
        EXPECT_EQ(std::string(data == nullptr ? "" : data, size), expected);
    }

    // A cluster gone fails the read and leaves no row.
    local_table unread{*handle, make_alias("names")};
    ASSERT_EQ(unread.set_columns(info), yvo_e_ok);
    nodes.stop();
    EXPECT_NE(unread.get_ranges(all), yvo_e_ok);
    yvo::timespec time;
    EXPECT_EQ(unread.next_row(time), yvo_e_invalid_iterator);
}

TEST_F(local_table_faults, a_schema_without_a_shard_width_cannot_be_streamed)
{
    auto schema = every_kind();
    schema.shard_size = std::chrono::milliseconds{0};
    nodes.tables().put("flat", schema);
    local_table table{*handle, make_alias("flat")};
    ASSERT_EQ(table.set_columns(every_column), yvo_e_ok);
    const time::interval all[] = {days(1000, 1003)};
    EXPECT_EQ(table.stream_ranges(all), yvo_e_invalid_reply);
    EXPECT_TRUE(table.pending_ranges().empty());
    yvo::timespec time;
    EXPECT_EQ(table.next_row(time), yvo_e_invalid_iterator);
}

TEST_F(local_table_faults, broken_exchanges_fail_the_read_and_never_hang)
{
    // Two daily windows of one row each: the stamp and the first window come
    // before the faults, so the faults meet the second window's batch.
    rows r{2};
    const auto pushed = r.table("t");
    ASSERT_EQ(ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&pushed, 1}, nullptr), yvo_e_ok);
    const time::interval two_days[] = {days(1000, 1002)};
    struct case_
    {
        const char * what;
        test_node::fault kind;
        std::uint32_t times;
        std::chrono::milliseconds delay;
    };
    // A dropped connection is replayed once, so the nodes drop a few. The
    // time-out last: its late replies must meet no later case; a late read
    // is sent again, so every attempt is late.
    const std::vector<case_> cases{
        {"connection dropped", test_node::fault::drop, 4, {}},
        {"one reply instead of a list", test_node::fault::single_reply, 1, {}},
        {"a reply too few", test_node::fault::short_reply, 1, {}},
        {"time-out", test_node::fault::delay, 1 + late_read_retries, std::chrono::milliseconds{2500}},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        test_node::connected_handle own{nodes, 1000};
        local_table table{*own, make_alias("t")};
        ASSERT_EQ(table.set_columns(every_column), yvo_e_ok);
        ASSERT_EQ(table.stream_ranges(two_days), yvo_e_ok);
        for (std::size_t n = 0; n < nodes.size(); ++n)
            nodes.set_fault(n, c.kind, c.times, c.delay);
        yvo::timespec time;
        ASSERT_EQ(table.next_row(time), yvo_e_ok) << "the first window's row";
        const auto failed = table.next_row(time);
        EXPECT_NE(failed, yvo_e_ok);
        EXPECT_NE(failed, yvo_e_iterator_end);
        // Nothing is left to read, and no stale row.
        EXPECT_EQ(table.next_row(time), yvo_e_invalid_iterator);
        double value = 0;
        EXPECT_EQ(table.row_get_double(0, value), yvo_e_invalid_iterator);
        for (std::size_t n = 0; n < nodes.size(); ++n)
            nodes.set_fault(n, test_node::fault::none, 0);
    }
}

} // namespace YVO_FILE_ID
