#include "client/push/push_messages.hpp"
#include "client/push/ts_batch_push.hpp"
#include "client/support/log_capture.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "serialization/chord/carrier_type.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using kernel::column_type;
using protocol::transaction_transition;

boost::asio::const_buffer range(std::string_view text)
{
    return {text.data(), text.size()};
}

constexpr std::int64_t day = 86'400;

// A table "t" with a timestamp and an int64 column "v" (index 0) and a
// string column "s" (index 1), daily shards.
kernel::ts_root daily_schema()
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{day * 1000};
    schema.columns = {{range("v"), column_type::int64, 0, {}}, {range("s"), column_type::string, 1, {}}};
    return schema;
}

struct rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> ints;
    std::vector<std::string> texts;
    std::vector<yvo_string_t> strings;
    std::vector<yvo_exp_batch_push_column_t> columns;

    // `count` rows spread over `days` days, the i-th row at value i.
    rows(std::size_t count, std::int64_t days, std::int64_t base = 1000)
    {
        for (std::size_t i = 0; i < count; ++i) {
            times.push_back(
                {base * day + static_cast<std::int64_t>(i) % days * day + static_cast<std::int64_t>(i), 0});
            ints.push_back(static_cast<std::int64_t>(i));
            texts.push_back("r" + std::to_string(i));
        }
        for (const auto & text : texts)
            strings.push_back({text.data(), text.size()});
        columns = {{"v", yvo_ts_column_int64, ints.data()}, {"s", yvo_ts_column_string, strings.data()}};
    }

    yvo_exp_batch_push_table_t table(const char * name = "t")
    {
        yvo_exp_batch_push_table_t t{};
        t.name = name;
        t.data = {times.size(), columns.size(), times.data(), columns.data()};
        return t;
    }
};

class push_end_to_end : public ::testing::TestWithParam<std::size_t>
{
  protected:
    push_end_to_end() { nodes.tables().put("t", daily_schema()); }

    std::size_t stored(const std::string & table = "t")
    {
        std::size_t count = 0;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            count += nodes.pushes(n).rows(table).size();
        return count;
    }

    std::vector<test_node::pushed_row> all_rows(const std::string & table = "t")
    {
        std::vector<test_node::pushed_row> out;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            const auto part = nodes.pushes(n).rows(table);
            out.insert(out.end(), part.begin(), part.end());
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const auto & a, const auto & b) { return a.time_ns < b.time_ns; });
        return out;
    }

    std::vector<transaction_transition> transitions()
    {
        std::vector<transaction_transition> out;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            for (const auto & change : nodes.entries(n).state_changes())
                out.push_back(change.transition);
        return out;
    }

    yvo_error_t push(yvo_exp_batch_push_mode_t mode, std::span<const yvo_exp_batch_push_table_t> tables,
                     std::uint64_t flags = 0)
    {
        return ts_batch_table_push(*handle, {mode, flags}, tables, nullptr);
    }

    test_node::cluster nodes{test_node::cluster_options{GetParam(), 0}};
    test_node::connected_handle handle{nodes};
};

TEST_P(push_end_to_end, every_mode_stores_exactly_the_pushed_rows_on_the_owners)
{
    for (const auto mode :
         {yvo_exp_batch_push_transactional, yvo_exp_batch_push_truncate, yvo_exp_batch_push_fast}) {
        test_node::cluster fresh{test_node::cluster_options{GetParam(), 0}};
        fresh.tables().put("t", daily_schema());
        test_node::connected_handle h{fresh};
        rows r{300, 3};
        const auto table = r.table();
        ASSERT_EQ(ts_batch_table_push(*h, {mode, 0}, {&table, 1}, nullptr), yvo_e_ok) << mode;
        std::vector<test_node::pushed_row> got;
        std::size_t shards = 0;
        for (std::size_t n = 0; n < fresh.size(); ++n) {
            const auto part = fresh.pushes(n).rows("t");
            got.insert(got.end(), part.begin(), part.end());
            shards += fresh.pushes(n).shards("t").size();
            EXPECT_EQ(fresh.pushes(n).held(), 0u);
        }
        EXPECT_EQ(shards, 3u);
        ASSERT_EQ(got.size(), 300u) << mode;
        std::stable_sort(got.begin(), got.end(),
                         [](const auto & a, const auto & b) { return a.time_ns < b.time_ns; });
        // Row i lies at day (i % 3) + i seconds: in time order the values are 0, 3, 6, ..., 1, 4, ...
        EXPECT_EQ(got.front().cells.at("v"), "0");
        EXPECT_EQ(got.front().cells.at("s"), "r0");
        EXPECT_EQ(got.back().cells.at("v"), "299");
        EXPECT_EQ(got.front().time_ns, 1000 * day * 1'000'000'000);
    }
}

// Enough rows that the long runs of offsets are written beside the
// serialization (and the times read beside the columns' checks): every row
// arrives at its own time, with its own values.
// The rows of `r` that `got` lacks or holds at another time or text.
std::size_t misplaced_rows(const rows & r, const std::vector<test_node::pushed_row> & got)
{
    std::size_t wrong = r.times.size() > got.size() ? r.times.size() - got.size() : 0;
    for (const auto & row : got) {
        const auto i = std::stoull(row.cells.at("v"));
        if (i >= r.times.size()) {
            ++wrong;
            continue;
        }
        const auto expected = r.times[i].tv_sec * std::int64_t{1'000'000'000} + r.times[i].tv_nsec;
        if (row.time_ns != expected || row.cells.at("s") != r.texts[i]) ++wrong;
    }
    return wrong;
}

// Enough rows a shard that their offsets and texts are written in pieces:
// the pieces' measures come from the checks when the shard holds every row of
// its table in the caller's order ("u", one day), and are taken for each
// shard when it does not ("t", several days; "w", one day in reverse time
// order, which the push sorts).
TEST_P(push_end_to_end, a_large_push_stores_every_row_at_its_time)
{
    constexpr std::size_t count = 300'000;
    nodes.tables().put("u", daily_schema());
    nodes.tables().put("w", daily_schema());
    for (const char * name : {"t", "u", "w"}) {
        SCOPED_TRACE(name);
        rows r{count, 2};
        if (name[0] != 't') {
            // Four rows a second, all in the first day.
            for (std::size_t i = 0; i < count; ++i)
                r.times[i] = {1000 * day + static_cast<std::int64_t>(i / 4),
                              static_cast<std::int64_t>(i % 4) * 250'000'000};
            if (name[0] == 'w') std::reverse(r.times.begin(), r.times.end());
        }
        const auto table = r.table(name);
        ASSERT_EQ(push(yvo_exp_batch_push_fast, {&table, 1}), yvo_e_ok);
        const auto got = all_rows(name);
        ASSERT_EQ(got.size(), count);
        EXPECT_EQ(misplaced_rows(r, got), 0u);
    }
}

// An asynchronous client push copies its payloads before it returns: the
// offsets written in pieces are complete by then.
TEST_P(push_end_to_end, a_large_asynchronous_push_stores_every_row_at_its_time)
{
    constexpr std::size_t count = 300'000;
    rows r{count, 2};
    const auto table = r.table();
    ASSERT_EQ(push(yvo_exp_batch_push_fast, {&table, 1}, yvo_exp_batch_push_flag_asynchronous_client_push),
              yvo_e_ok);
    // A minute at most: far past what the push takes under the sanitizers.
    for (int attempt = 0; attempt < 6000 && stored() < count; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    EXPECT_EQ(misplaced_rows(r, all_rows()), 0u);
}

TEST_P(push_end_to_end, transactions_commit_directly_or_in_two_phases)
{
    rows one{5, 1};
    const auto single = one.table();
    ASSERT_EQ(push(yvo_exp_batch_push_transactional, {&single, 1}), yvo_e_ok);
    EXPECT_EQ(transitions(), (std::vector<transaction_transition>{transaction_transition::direct_commit}));
    EXPECT_EQ(stored(), 5u);

    test_node::cluster fresh{test_node::cluster_options{GetParam(), 0}};
    fresh.tables().put("t", daily_schema());
    test_node::connected_handle h{fresh};
    rows two{6, 2};
    const auto both = two.table();
    ASSERT_EQ(ts_batch_table_push(*h, {yvo_exp_batch_push_transactional, 0}, {&both, 1}, nullptr), yvo_e_ok);
    std::size_t precommits = 0, commits = 0;
    for (std::size_t n = 0; n < fresh.size(); ++n)
        for (const auto & change : fresh.entries(n).state_changes()) {
            precommits += change.transition == transaction_transition::precommit;
            commits += change.transition == transaction_transition::commit;
        }
    EXPECT_EQ(precommits, 2u);
    EXPECT_EQ(commits, 2u);

    // Fast and asynchronous pushes end no transaction.
    rows more{4, 2, 2000};
    const auto fast = more.table();
    const auto before = transitions().size();
    ASSERT_EQ(push(yvo_exp_batch_push_fast, {&fast, 1}), yvo_e_ok);
    ASSERT_EQ(push(yvo_exp_batch_push_async, {&fast, 1}), yvo_e_ok);
    EXPECT_EQ(transitions().size(), before);
}

TEST_P(push_end_to_end, a_failing_second_batch_rolls_back_the_first)
{
    // A limit that takes one shard's message per batch: the second batch is
    // refused by its node, so the first batch's shard is rolled back.
    test_node::system_values values;
    values.server_max_in_buf_size = 4000;
    nodes.set_system_values(values);
    test_node::connected_handle h{nodes};
    rows r{2, 2};
    // The second day's rows carry a long string: only that message is too
    // large for the nodes.
    const std::string long_text(2500, 'x');
    r.strings[1] = {long_text.data(), long_text.size()};
    for (std::size_t n = 0; n < nodes.size(); ++n)
        nodes.pushes(n).set_max_incoming(2000);
    const auto table = r.table();
    EXPECT_TRUE(
        is_failure(ts_batch_table_push(*h, {yvo_exp_batch_push_transactional, 0}, {&table, 1}, nullptr)));
    const auto changes = transitions();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], transaction_transition::rollback);
    EXPECT_EQ(stored(), 0u);
}

TEST_P(push_end_to_end, a_message_beyond_the_batch_limit_is_refused_before_sending)
{
    test_node::system_values values;
    values.server_max_in_buf_size = 1000;
    nodes.set_system_values(values);
    test_node::connected_handle h{nodes};
    rows r{20, 1};
    const auto table = r.table();
    try {
        (void)ts_batch_table_push(*h, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr);
        FAIL();
    } catch (const api_exception & e) {
        EXPECT_EQ(e.code(), yvo_e_network_inbuf_too_small);
        // (8 + 16 + 8) x 20 rows + 88 + 49 x 2 names + 50 bytes of strings.
        EXPECT_STREQ(e.what(),
                     "at yvo_ts_batch_push: tried to send too much data (approximately 876.0 B) in a single "
                     "shard. Either lower this amount or increase the cluster incoming buffer size (current "
                     "batch size limit: 750.0 B)");
    }
    EXPECT_EQ(stored(), 0u);
}

TEST_P(push_end_to_end, many_shards_go_out_in_runs_of_the_batch_load)
{
    // 600 shards of one row each: with the default load of 256 the batch
    // leaves as runs of 256, 256 and 88 requests.
    rows r{600, 600};
    const auto table = r.table();
    ASSERT_EQ(push(yvo_exp_batch_push_fast, {&table, 1}), yvo_e_ok);
    EXPECT_EQ(stored(), 600u);
    std::size_t received = 0;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        received += nodes.pushes(n).received()[144];
    EXPECT_EQ(received, 600u);
}

// Loads go out as they are made, a few at once: a push of more loads than
// may be out together waits for the oldest while it makes the next, and
// still stores every row once, fast as in a transaction (every shard then a
// participant of both phases).
TEST_P(push_end_to_end, more_loads_than_go_out_at_once_store_every_row_once)
{
    for (const auto mode : {yvo_exp_batch_push_fast, yvo_exp_batch_push_transactional}) {
        SCOPED_TRACE(batch_push_mode_to_string(mode));
        test_node::cluster fresh{test_node::cluster_options{GetParam(), 0}};
        fresh.tables().put("t", daily_schema());
        test_node::connected_handle h{fresh};
        // 600 one-row shards in loads of 16: 38 loads.
        h->set_client_max_batch_load(16);
        rows r{600, 600};
        const auto table = r.table();
        ASSERT_EQ(ts_batch_table_push(*h, {mode, 0}, {&table, 1}, nullptr), yvo_e_ok);
        std::size_t stored_rows = 0, received = 0, precommits = 0, commits = 0;
        for (std::size_t n = 0; n < fresh.size(); ++n) {
            stored_rows += fresh.pushes(n).rows("t").size();
            received += fresh.pushes(n).received()[144];
            for (const auto & change : fresh.entries(n).state_changes()) {
                precommits += change.transition == transaction_transition::precommit;
                commits += change.transition == transaction_transition::commit;
            }
        }
        EXPECT_EQ(stored_rows, 600u);
        EXPECT_EQ(received, 600u);
        const std::size_t phases = mode == yvo_exp_batch_push_transactional ? 600 : 0;
        EXPECT_EQ(precommits, phases);
        EXPECT_EQ(commits, phases);
    }
}

TEST_P(push_end_to_end, truncate_replaces_the_rows_of_its_ranges_only)
{
    rows first{4, 2};
    const auto original = first.table();
    ASSERT_EQ(push(yvo_exp_batch_push_fast, {&original, 1}), yvo_e_ok);
    ASSERT_EQ(stored(), 4u);
    // Day 1000 is truncated over its whole span and rewritten with one row;
    // day 1001 keeps its rows.
    rows second{1, 1};
    second.ints[0] = 77;
    auto replacement = second.table();
    yvo_ts_range_t whole[] = {{{1000 * day, 0}, {1001 * day, 0}}};
    replacement.truncate_ranges = whole;
    replacement.truncate_range_count = 1;
    ASSERT_EQ(push(yvo_exp_batch_push_truncate, {&replacement, 1}), yvo_e_ok);
    const auto got = all_rows();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].cells.at("v"), "77");
    EXPECT_EQ(got[1].cells.at("v"), "1");
    EXPECT_EQ(got[2].cells.at("v"), "3");
}

// A truncate push may carry rows outside its ranges: they are added as a
// transactional push adds them, beside the rows already there, in a shard
// that has ranges or in one that has none.
TEST_P(push_end_to_end, a_truncate_push_adds_its_rows_outside_its_ranges)
{
    rows first{4, 2};
    const auto original = first.table();
    ASSERT_EQ(push(yvo_exp_batch_push_fast, {&original, 1}), yvo_e_ok);
    // Rows 0 and 2 on day 1000 (seconds 0 and 2), 1 and 3 on day 1001.
    rows second{3, 1};
    second.times = {{1000 * day + 1, 0}, {1000 * day + 43'200, 0}, {1002 * day, 0}};
    second.ints = {70, 71, 72};
    auto replacement = second.table();
    // The first half of day 1000 only.
    yvo_ts_range_t half[] = {{{1000 * day, 0}, {1000 * day + 43'200, 0}}};
    replacement.truncate_ranges = half;
    replacement.truncate_range_count = 1;
    ASSERT_EQ(push(yvo_exp_batch_push_truncate, {&replacement, 1}), yvo_e_ok);
    std::vector<std::string> got;
    for (const auto & r : all_rows())
        got.push_back(std::to_string(r.time_ns / 1'000'000'000 - 1000 * day) + " " + r.cells.at("v"));
    EXPECT_EQ(got, (std::vector<std::string>{"1 70", "43200 71", "86401 1", "86403 3", "172800 72"}));
}

// A truncate over a wide range of empty shards: every shard of the range
// gets its message, and a node keeps no entry for one that held no row and
// got none; the entries that held rows stay, emptied or with the new row.
TEST_P(push_end_to_end, a_truncate_over_empty_shards_leaves_no_entry_for_them)
{
    rows first{2, 2};
    const auto original = first.table();
    ASSERT_EQ(push(yvo_exp_batch_push_fast, {&original, 1}), yvo_e_ok);
    // Days 1000 and 1001 hold a row each; the new row goes to day 1500.
    rows second{1, 1};
    second.times = {{1500 * day, 0}};
    auto replacement = second.table();
    yvo_ts_range_t wide[] = {{{0, 0}, {3000 * day, 0}}};
    replacement.truncate_ranges = wide;
    replacement.truncate_range_count = 1;
    ASSERT_EQ(push(yvo_exp_batch_push_truncate, {&replacement, 1}), yvo_e_ok);
    std::size_t entries = 0;
    std::size_t messages = 0;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        entries += nodes.pushes(n).entry_count("t");
        messages += nodes.pushes(n).received()[protocol::ts::batch_push_truncate::number];
    }
    EXPECT_EQ(messages, 3000u);
    EXPECT_EQ(entries, 3u);
    ASSERT_EQ(all_rows().size(), 1u);
    EXPECT_EQ(all_rows()[0].time_ns, 1500 * day * 1'000'000'000);
    for (std::size_t n = 0; n < nodes.size(); ++n)
        EXPECT_EQ(nodes.pushes(n).held(), 0u) << n;
}

TEST_P(push_end_to_end, deduplication_drops_or_replaces_rows_with_equal_keys)
{
    rows first{2, 1};
    const auto original = first.table();
    ASSERT_EQ(push(yvo_exp_batch_push_fast, {&original, 1}), yvo_e_ok);
    rows again{2, 1};
    again.ints = {10, 11};
    auto table = again.table();
    const char * keys[] = {"$timestamp"};
    table.where_duplicate = keys;
    table.where_duplicate_count = 1;
    table.deduplication_mode = yvo_exp_batch_deduplication_mode_drop;
    ASSERT_EQ(push(yvo_exp_batch_push_fast, {&table, 1}), yvo_e_ok);
    auto got = all_rows();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].cells.at("v"), "0");
    table.deduplication_mode = yvo_exp_batch_deduplication_mode_upsert;
    ASSERT_EQ(push(yvo_exp_batch_push_fast, {&table, 1}), yvo_e_ok);
    got = all_rows();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].cells.at("v"), "10");

    const char * twice[] = {"v", "v"};
    table.where_duplicate = twice;
    table.where_duplicate_count = 2;
    try {
        (void)push(yvo_exp_batch_push_fast, {&table, 1});
        FAIL();
    } catch (const api_exception & e) {
        EXPECT_STREQ(e.what(),
                     "Duplicated column name at tables[0] ('t').where_duplicate[1] (got 'v' twice)");
    }
    const char * unknown[] = {"nope"};
    table.where_duplicate = unknown;
    table.where_duplicate_count = 1;
    try {
        (void)push(yvo_exp_batch_push_fast, {&table, 1});
        FAIL();
    } catch (const api_exception & e) {
        EXPECT_STREQ(e.what(), "Unknown column name at tables[0] ('t').where_duplicate[0] (name='nope')");
    }
}

// A list without $timestamp: the rows of one push are compared in time
// order, the order the push sends them in (rows at one time in the order
// given), so that drop keeps the earliest of a push's duplicates and upsert
// the latest, whatever order the caller gave; a pushed row that meets
// several rows there meets the earliest of them, the one a read gives first.
TEST_P(push_end_to_end, duplicates_without_the_time_are_met_in_time_order)
{
    // (second of day 1000, v, s)
    struct row
    {
        std::int64_t second;
        std::int64_t v;
        std::string s;
    };
    const auto push_rows = [&](const char * name, const std::vector<row> & list,
                               yvo_exp_batch_deduplication_mode_t mode) {
        rows r{list.size(), 1};
        for (std::size_t i = 0; i < list.size(); ++i) {
            r.times[i] = {1000 * day + list[i].second, 0};
            r.ints[i] = list[i].v;
            r.texts[i] = list[i].s;
            r.strings[i] = {r.texts[i].data(), r.texts[i].size()};
        }
        auto table = r.table(name);
        const char * keys[] = {"v"};
        table.where_duplicate = keys;
        table.where_duplicate_count = 1;
        table.deduplication_mode = mode;
        return push(yvo_exp_batch_push_transactional, {&table, 1});
    };
    const auto stored = [&](const char * name) {
        std::vector<std::string> out;
        for (const auto & r : all_rows(name))
            out.push_back(std::to_string(r.time_ns / 1'000'000'000 - 1000 * day) + " " + r.cells.at("v") +
                          " " + r.cells.at("s"));
        return out;
    };
    using texts = std::vector<std::string>;
    for (const char * name : {"dropped", "upserted", "two_there", "moved_on"})
        nodes.tables().put(name, daily_schema());

    // One push, the later time first.
    const std::vector<row> later_first{{36'000, 1, "ten"}, {32'400, 1, "nine"}};
    ASSERT_EQ(push_rows("dropped", later_first, yvo_exp_batch_deduplication_mode_drop), yvo_e_ok);
    EXPECT_EQ(stored("dropped"), (texts{"32400 1 nine"}));
    ASSERT_EQ(push_rows("upserted", later_first, yvo_exp_batch_deduplication_mode_upsert), yvo_e_ok);
    EXPECT_EQ(stored("upserted"), (texts{"36000 1 ten"}));

    // Two rows there with v 1, stored the later time first: drop adds
    // nothing, and upsert replaces the earlier.
    ASSERT_EQ(push_rows("two_there", {{36'000, 1, "ten"}}, yvo_exp_batch_deduplication_mode_disabled),
              yvo_e_ok);
    ASSERT_EQ(push_rows("two_there", {{32'400, 1, "nine"}}, yvo_exp_batch_deduplication_mode_disabled),
              yvo_e_ok);
    ASSERT_EQ(push_rows("two_there", {{39'600, 1, "eleven"}}, yvo_exp_batch_deduplication_mode_drop),
              yvo_e_ok);
    EXPECT_EQ(stored("two_there"), (texts{"32400 1 nine", "36000 1 ten"}));
    ASSERT_EQ(push_rows("two_there", {{39'600, 1, "eleven"}}, yvo_exp_batch_deduplication_mode_upsert),
              yvo_e_ok);
    EXPECT_EQ(stored("two_there"), (texts{"36000 1 ten", "39600 1 eleven"}));

    // One push meeting them twice under upsert: its first row replaces the
    // earliest, 09:00, and moves it to 11:00; its second row then meets the
    // earliest as the rows are after the first, 10:00.
    ASSERT_EQ(push_rows("moved_on", {{36'000, 1, "ten"}, {32'400, 1, "nine"}},
                        yvo_exp_batch_deduplication_mode_disabled),
              yvo_e_ok);
    ASSERT_EQ(push_rows("moved_on", {{39'600, 1, "eleven"}, {43'200, 1, "twelve"}},
                        yvo_exp_batch_deduplication_mode_upsert),
              yvo_e_ok);
    EXPECT_EQ(stored("moved_on"), (texts{"39600 1 eleven", "43200 1 twelve"}));
}

// A shard of many rows stored out of time order (its time blocks overlap),
// then a push whose rows share some stored rows' times, some stored rows'
// cells and some each other's: each key list drops or replaces exactly the
// rows a plain comparison of keys finds.
TEST_P(push_end_to_end, deduplication_over_a_large_shard_finds_every_equal_key)
{
    constexpr std::size_t stored_count = 3000;
    constexpr std::size_t pushed_count = 600;
    const auto second_of_stored = [](std::size_t i) {
        return static_cast<std::int64_t>(i * 7919 % stored_count);
    };
    struct row
    {
        std::int64_t second;
        std::int64_t v;
        std::string s;
    };
    std::vector<row> before;
    for (std::size_t i = 0; i < stored_count; ++i)
        before.push_back({second_of_stored(i), static_cast<std::int64_t>(i), "r" + std::to_string(i)});
    std::vector<row> pushed;
    for (std::size_t j = 0; j < pushed_count; ++j) {
        const auto second = static_cast<std::int64_t>(j % 500 * 13 % 4000);
        // Its value is that of a stored row of another time.
        row r{second, static_cast<std::int64_t>(j % 500 * 5), "p" + std::to_string(j)};
        // Every third row that meets a stored time brings that row's cells.
        if (j % 3 == 0 && second < static_cast<std::int64_t>(stored_count))
            for (const auto & b : before)
                if (b.second == second) r = b;
        pushed.push_back(r);
    }
    // In time order, as a push goes out: which of two equal rows of the push
    // comes first is then the model's order too.
    std::ranges::stable_sort(pushed, {}, &row::second);
    const auto rows_of = [](const std::vector<row> & list) {
        rows out{list.size(), 1};
        for (std::size_t i = 0; i < list.size(); ++i) {
            out.times[i] = {1000 * day + list[i].second, 0};
            out.ints[i] = list[i].v;
            out.texts[i] = list[i].s;
            out.strings[i] = {out.texts[i].data(), out.texts[i].size()};
        }
        return out;
    };
    struct key_case
    {
        std::vector<const char *> names;
        bool time, v, s;
        yvo_exp_batch_deduplication_mode_t mode;
    };
    const std::vector<key_case> cases = {
        {{"$timestamp"}, true, false, false, yvo_exp_batch_deduplication_mode_drop},
        {{"$timestamp", "v"}, true, true, false, yvo_exp_batch_deduplication_mode_drop},
        {{"v"}, false, true, false, yvo_exp_batch_deduplication_mode_drop},
        {{}, true, true, true, yvo_exp_batch_deduplication_mode_drop},
        {{"v", "$timestamp"}, true, true, false, yvo_exp_batch_deduplication_mode_upsert},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.names.empty() ? std::string{"every cell"} : std::string{c.names[0]} + "...");
        // The plain model: each pushed row against the rows before it.
        const auto same = [&](const row & a, const row & b) {
            return (!c.time || a.second == b.second) && (!c.v || a.v == b.v) && (!c.s || a.s == b.s);
        };
        auto expected = before;
        for (const auto & p : pushed) {
            const auto found = std::ranges::find_if(expected, [&](const row & e) { return same(e, p); });
            if (found == expected.end())
                expected.push_back(p);
            else if (c.mode == yvo_exp_batch_deduplication_mode_upsert)
                *found = p;
        }
        test_node::cluster fresh{test_node::cluster_options{GetParam(), 0}};
        fresh.tables().put("t", daily_schema());
        test_node::connected_handle on{fresh};
        // Six pushes of interleaved times: each goes out sorted, the shard's
        // rows are not.
        for (std::size_t part = 0; part < 6; ++part) {
            std::vector<row> some;
            for (std::size_t i = part; i < before.size(); i += 6)
                some.push_back(before[i]);
            auto first = rows_of(some);
            const auto original = first.table();
            ASSERT_EQ(ts_batch_table_push(*on, {yvo_exp_batch_push_fast, 0}, {&original, 1}, nullptr),
                      yvo_e_ok);
        }
        auto second = rows_of(pushed);
        auto table = second.table();
        auto names = c.names;
        table.where_duplicate = names.data();
        table.where_duplicate_count = c.names.size();
        table.deduplication_mode = c.mode;
        ASSERT_EQ(ts_batch_table_push(*on, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr), yvo_e_ok);
        std::vector<std::string> got;
        for (std::size_t n = 0; n < fresh.size(); ++n)
            for (const auto & r : fresh.pushes(n).rows("t"))
                got.push_back(std::to_string(r.time_ns) + " " + r.cells.at("v") + " " + r.cells.at("s"));
        std::vector<std::string> want;
        for (const auto & e : expected)
            want.push_back(std::to_string((1000 * day + e.second) * 1'000'000'000) + " " +
                           std::to_string(e.v) + " " + e.s);
        std::ranges::sort(got);
        std::ranges::sort(want);
        EXPECT_EQ(got, want);
    }
}

// The nodes find a column by its index in the table, never by its place in
// the push: a push of some columns in another order than the table's sends
// each column's own index, and rows out of order go out sorted.
TEST_P(push_end_to_end, columns_travel_by_their_table_index_in_any_order_and_subset)
{
    struct layout
    {
        const char * what;
        std::vector<std::size_t> columns;
    };
    for (const auto & c :
         {layout{"reversed", {1, 0}}, layout{"second alone", {1}}, layout{"first alone", {0}}}) {
        test_node::cluster fresh{test_node::cluster_options{GetParam(), 0}};
        fresh.tables().put("t", daily_schema());
        test_node::connected_handle h{fresh};
        // Rows at 2 s, 1 s and 3 s: only the first two are out of order.
        rows r{3, 1};
        const std::int64_t seconds[] = {2, 1, 3};
        for (std::size_t i = 0; i < 3; ++i)
            r.times[i] = {1000 * day + seconds[i], 0};
        std::vector<yvo_exp_batch_push_column_t> chosen;
        for (const auto from : c.columns)
            chosen.push_back(r.columns[from]);
        r.columns = chosen;
        const auto table = r.table();
        ASSERT_EQ(ts_batch_table_push(*h, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr), yvo_e_ok)
            << c.what;
        std::vector<test_node::pushed_row> got;
        for (std::size_t n = 0; n < fresh.size(); ++n) {
            const auto part = fresh.pushes(n).rows("t");
            got.insert(got.end(), part.begin(), part.end());
        }
        ASSERT_EQ(got.size(), 3u) << c.what;
        // In time order: the rows pushed second, first and third.
        const std::size_t order[] = {1, 0, 2};
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(got[k].time_ns, (1000 * day + 1 + static_cast<std::int64_t>(k)) * 1'000'000'000)
                << c.what;
            for (const auto & column : r.columns) {
                const std::string name = column.name;
                const auto expected = name == "v" ? std::to_string(order[k]) : "r" + std::to_string(order[k]);
                EXPECT_EQ(got[k].cells.at(name), expected) << c.what << " " << name << " " << k;
            }
        }
    }
}

// A table kept for a while names its shard entries with its shard size and
// time to live: the nodes take no entry named otherwise.
TEST_P(push_end_to_end, shards_of_a_table_with_a_time_to_live_carry_its_suffix)
{
    auto kept = daily_schema();
    kept.ttl = std::chrono::seconds{7 * day};
    nodes.tables().put("kept", kept);
    rows r{6, 2};
    const auto table = r.table("kept");
    ASSERT_EQ(push(yvo_exp_batch_push_fast, {&table, 1}), yvo_e_ok);
    EXPECT_EQ(stored("kept"), 6u);
    std::vector<std::string> shards;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        for (auto & shard : nodes.pushes(n).shards("kept"))
            shards.push_back(std::move(shard));
    std::ranges::sort(shards);
    // Days 1000 and 1001 in ms, the shard size in ms and the TTL in s, padded to 18.
    EXPECT_EQ(shards,
              (std::vector<std::string>{
                  "..ts.kept.bkt.000000086400000000.shrd.000000000086400000.ttl.000000000000604800",
                  "..ts.kept.bkt.000000086486400000.shrd.000000000086400000.ttl.000000000000604800"}));
}

TEST_P(push_end_to_end, pushes_that_do_not_fit_the_table_write_nothing)
{
    rows r{3, 1};
    auto missing = r.table("absent");
    EXPECT_EQ(push(yvo_exp_batch_push_fast, {&missing, 1}), yvo_e_alias_not_found);

    r.columns[0].data_type = yvo_ts_column_double;
    auto wrong = r.table();
    try {
        (void)push(yvo_exp_batch_push_fast, {&wrong, 1});
        FAIL();
    } catch (const api_exception & e) {
        EXPECT_EQ(e.code(), yvo_e_invalid_argument);
        EXPECT_STREQ(
            e.what(),
            "Column type mismatch in tables[0] ('t').columns[0] ('v'): expected int64, but got double");
    }
    r.columns[0] = {"w", yvo_ts_column_int64, r.ints.data()};
    auto unknown = r.table();
    try {
        (void)push(yvo_exp_batch_push_fast, {&unknown, 1});
        FAIL();
    } catch (const api_exception & e) {
        EXPECT_EQ(e.code(), yvo_e_column_not_found);
    }
    // Rows without timestamps for a table that has them.
    rows plain{3, 1};
    auto untimed = plain.table();
    untimed.data.timestamps = nullptr;
    try {
        (void)push(yvo_exp_batch_push_fast, {&untimed, 1});
        FAIL();
    } catch (const api_exception & e) {
        EXPECT_STREQ(e.what(), "Null pointer at tables[0].data.timestamps (expected 3 rows)");
    }
    EXPECT_EQ(stored(), 0u);
}

TEST_P(push_end_to_end, caller_schemas_are_checked_and_never_written)
{
    rows r{3, 1};
    const auto table = r.table();
    const yvo_exp_batch_push_column_schema_t columns[] = {{yvo_ts_column_int64, 0, nullptr, "v"},
                                                          {yvo_ts_column_string, 1, nullptr, "s"}};
    yvo_exp_batch_push_table_schema_t schema{static_cast<std::size_t>(day * 1000), 9'223'372'036'854, columns,
                                             2};
    const yvo_exp_batch_push_table_schema_t * given = &schema;
    ASSERT_EQ(ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, &given), yvo_e_ok);
    // The time-to-live marker was resolved in the library's own copy.
    EXPECT_EQ(schema.ttl, 9'223'372'036'854u);
    EXPECT_EQ(stored(), 3u);

    // Fewer column schemas than pushed columns, also without creation.
    schema.column_count = 1;
    try {
        (void)ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, &given);
        FAIL();
    } catch (const api_exception & e) {
        EXPECT_STREQ(e.what(),
                     "Invalid schema at table_schemas[0]: expected at least 2 columns, but only 1 provided");
    }
    // A symbol table named on a column that is not pushed as strings.
    schema.column_count = 2;
    const yvo_exp_batch_push_column_schema_t symbolic[] = {{yvo_ts_column_int64, 0, "sym", "v"},
                                                           {yvo_ts_column_string, 1, nullptr, "s"}};
    schema.columns = symbolic;
    try {
        (void)ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, &given);
        FAIL();
    } catch (const api_exception & e) {
        EXPECT_STREQ(e.what(),
                     "Column type mismatch in table_schemas[0].columns[0]: expected string, but got int64");
    }
    // A caller schema whose index does not match the table's.
    const yvo_exp_batch_push_column_schema_t swapped[] = {{yvo_ts_column_int64, 1, nullptr, "v"},
                                                          {yvo_ts_column_string, 0, nullptr, "s"}};
    schema.columns = swapped;
    try {
        (void)ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, &given);
        FAIL();
    } catch (const api_exception & e) {
        EXPECT_STREQ(e.what(),
                     "Column index mismatch in table_schemas[0].columns[0] ('v'): expected 0, but got 1");
    }
    EXPECT_EQ(stored(), 3u);
}

TEST_P(push_end_to_end, retrieved_schemas_are_handed_to_the_caller)
{
    rows r{2, 1};
    const auto table = r.table();
    const yvo_exp_batch_push_table_schema_t * out = nullptr;
    ASSERT_EQ(ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, &out), yvo_e_ok);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->shard_size, static_cast<std::size_t>(day * 1000));
    ASSERT_EQ(out->column_count, 2u);
    EXPECT_EQ(out->columns[1].index, 1u);
    EXPECT_EQ(out->columns[1].column_type, yvo_ts_column_string);
    handle->objects().release(out);
}

TEST_P(push_end_to_end, an_asynchronous_client_push_logs_what_its_nodes_refuse)
{
    test_support::log_capture logs;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        nodes.pushes(n).set_max_incoming(10);
    rows r{3, 3};
    const auto table = r.table();
    // The call returns once its batch is dispatched: the refusals only reach the log.
    ASSERT_EQ(push(yvo_exp_batch_push_fast, {&table, 1}, yvo_exp_batch_push_flag_asynchronous_client_push),
              yvo_e_ok);
    std::size_t failures = 0;
    for (int attempt = 0; attempt < 6000 && failures == 0; ++attempt) {
        for (const auto & message : logs.messages())
            failures += message.starts_with("asynchronous client push failed on a node") ? 1 : 0;
        if (failures == 0) std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    EXPECT_GE(failures, 1u);
    EXPECT_EQ(stored(), 0u);
}

TEST_P(push_end_to_end, an_asynchronous_client_push_writes_its_rows)
{
    rows r{30, 3};
    const auto table = r.table();
    ASSERT_EQ(
        push(yvo_exp_batch_push_truncate, {&table, 1}, yvo_exp_batch_push_flag_asynchronous_client_push),
        yvo_e_ok);
    for (int attempt = 0; attempt < 6000 && stored() < 30; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    EXPECT_EQ(stored(), 30u);
}

// Every shard's request carries the push's six properties (after the
// handle's own, when they are on), whatever way its batch goes out: in one
// run, or in runs of the batch load.
TEST_P(push_end_to_end, every_shard_request_carries_the_push_properties)
{
    const struct
    {
        const char * name;
        yvo_exp_batch_push_mode_t mode;
        std::size_t rows;
        std::int64_t days;
        bool user_properties;
    } cases[] = {
        {"one run, fast", yvo_exp_batch_push_fast, 3, 3, false},
        {"one run, transactional, with the handle's properties", yvo_exp_batch_push_transactional, 4, 2,
         true},
        {"runs of the batch load", yvo_exp_batch_push_fast, 600, 600, false},
        {"runs of the batch load, with the handle's properties", yvo_exp_batch_push_truncate, 300, 300, true},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        test_node::cluster fresh{test_node::cluster_options{GetParam(), 0}};
        fresh.tables().put("t", daily_schema());
        test_node::connected_handle h{fresh};
        auto & properties = (*h).properties();
        properties.set_enabled(c.user_properties);
        if (c.user_properties) {
            ASSERT_EQ(properties.put_property("app", "demo"), yvo_e_ok);
            // A name the push sets itself takes the push's value.
            ASSERT_EQ(properties.put_property("$table", "not the table"), yvo_e_ok);
        }
        rows r{c.rows, c.days};
        const auto table = r.table();
        ASSERT_EQ(ts_batch_table_push(*h, {c.mode, 0}, {&table, 1}, nullptr), yvo_e_ok);
        std::vector<std::string> shards;
        std::size_t row_total = 0;
        for (const auto & logged : fresh.requests())
            for (const auto & item : logged.carried) {
                if (item.message != 144 && item.message != 145) continue;
                EXPECT_NE(item.carrier_type & static_cast<std::uint16_t>(chord::carrier_type::has_properties),
                          0);
                const auto & p = item.properties;
                const auto value = [&p](const std::string & name) {
                    const auto found = p.find(name);
                    return found == p.end() ? std::string{"(none)"} : found->second;
                };
                EXPECT_EQ(value("$batch_write_mode"), c.mode == yvo_exp_batch_push_fast ? "fast"
                                                      : c.mode == yvo_exp_batch_push_truncate
                                                          ? "truncate"
                                                          : "transactional");
                EXPECT_EQ(value("$batch_write_flags"), "");
                EXPECT_EQ(value("$table"), "t");
                EXPECT_EQ(value("$columns"), "v,s");
                EXPECT_EQ(value("app"), c.user_properties ? "demo" : "(none)");
                EXPECT_EQ(p.size(), c.user_properties ? properties.snapshot().size() + 5 : 6u);
                shards.push_back(value("$shard"));
                row_total += std::stoull(value("$row_count"));
            }
        EXPECT_EQ(row_total, c.rows);
        EXPECT_EQ(shards.size(), static_cast<std::size_t>(c.days));
        std::sort(shards.begin(), shards.end());
        EXPECT_EQ(std::unique(shards.begin(), shards.end()), shards.end());
    }
}

INSTANTIATE_TEST_SUITE_P(nodes, push_end_to_end, ::testing::Values(1, 3));

} // namespace YVO_FILE_ID
