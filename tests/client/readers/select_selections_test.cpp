// Selections of one table without the query language: the context's
// preparation (schema, columns, symbol tables, WHERE codes), the narrowing of
// intervals by `$timestamp`, and the timestamp and value selections against
// the test cluster on one and three nodes.

#include "client/readers/select_context.hpp"
#include "client/readers/select_timestamps.hpp"
#include "client/readers/select_values.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/ts_batch_push.hpp"
#include "client/support/log_capture.hpp"
#include "client/tables/ts_create.hpp"
#include "errors/map_error.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "node/wire_bytes.hpp"
#include "records/aggregation/null_values.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "util/row_pieces.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using query::conditional_expression;
using query::make_condition;
using test_node::varint;
using test_node::word;

constexpr std::int64_t hour = 3600;
// Day 1000 after 1970, midnight.
constexpr std::int64_t base = 1000 * 86'400;

yvo::timespec at(std::int64_t minutes)
{
    return {base + minutes * 60, 0};
}
time::interval between(std::int64_t first_minute, std::int64_t last_minute)
{
    return {at(first_minute), at(last_minute)};
}

conditional_expression column(const char * name)
{
    return query::identifier{name};
}

// q: px double, n int64, sym symbol (table "syms"), note string, w
// timestamp; 1 h shards. Five rows, the last two at the same time:
//   00:10 1.5 1 EURUSD "a"    {1, 0}
//   00:40 2.5 2 GBPUSD "bb"   {2, 0}
//   01:20 3.5 3 EURUSD ""     {3, 0}
//   02:30 4.5 4 USDJPY "dddd" {4, 0}
//   02:30 5.5 5 GBPUSD "e"    {5, 0}
struct quotes
{
    test_node::cluster nodes;
    test_node::connected_handle handle{nodes};
    client_information information{*handle, {}};
    select_context context;

    explicit quotes(std::size_t count) : nodes{{.nodes = count}}
    {
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"px", yvo_ts_column_double, nullptr},
                                                   {"n", yvo_ts_column_int64, nullptr},
                                                   {"sym", yvo_ts_column_symbol, "syms"},
                                                   {"note", yvo_ts_column_string, nullptr},
                                                   {"w", yvo_ts_column_timestamp, nullptr}};
        EXPECT_EQ(ts_create(*handle, make_alias("q"), std::chrono::milliseconds{hour * 1000},
                            std::chrono::seconds{0}, std::span{columns}, false),
                  yvo_e_ok);
        std::vector<yvo_timespec_t> times;
        for (const auto minutes : {10, 40, 80, 150, 150})
            times.push_back({at(minutes).tv_sec, 0});
        const std::vector<double> px{1.5, 2.5, 3.5, 4.5, 5.5};
        const std::vector<std::int64_t> n{1, 2, 3, 4, 5};
        const std::vector<std::string> symbols{"EURUSD", "GBPUSD", "EURUSD", "USDJPY", "GBPUSD"};
        const std::vector<std::string> notes{"a", "bb", "", "dddd", "e"};
        const std::vector<yvo_timespec_t> w{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
        const auto strings_of = [](const std::vector<std::string> & texts) {
            std::vector<yvo_string_t> out;
            for (const auto & text : texts)
                out.push_back({text.empty() ? nullptr : text.data(), text.size()});
            return out;
        };
        const auto sym = strings_of(symbols);
        const auto note = strings_of(notes);
        const yvo_exp_batch_push_column_t pushed[] = {{"px", yvo_ts_column_double, px.data()},
                                                      {"n", yvo_ts_column_int64, n.data()},
                                                      {"sym", yvo_ts_column_string, sym.data()},
                                                      {"note", yvo_ts_column_string, note.data()},
                                                      {"w", yvo_ts_column_timestamp, w.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "q";
        table.data = {times.size(), 5, times.data(), pushed};
        test_node::connected_handle writer{nodes};
        EXPECT_EQ(ts_batch_table_push(*writer, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr), yvo_e_ok);
        EXPECT_EQ(information.token.initialize(*handle, make_alias("q").id, ring_mapping::cached,
                                               uuid_generation::none),
                  yvo_e_ok);
    }

    // Every column, "$timestamp" at 0.
    yvo_error_t prepare(const conditional_expression & where)
    {
        return init_select_context(
            information, context, make_alias("q"), where,
            {{"$timestamp", 0}, {"px", 1}, {"sym", 2}, {"note", 3}, {"n", 4}, {"w", 5}});
    }

    std::int64_t code_of(const std::string & symbol) const
    {
        return context.symbol_tables.at("syms").codes.at(symbol);
    }

    std::size_t selects_logged()
    {
        std::size_t count = 0;
        nodes.change_stores([&](test_node::stores & stores) {
            for (std::size_t node = 0; node < nodes.size(); ++node)
                count += stores.selects.requests(node).size();
        });
        return count;
    }
};

std::vector<output_column> fresh_outputs()
{
    return {select_output<yvo::timespec>{}, select_output<double>{},       select_output<slice>{},
            select_output<slice>{},         select_output<std::int64_t>{}, select_output<yvo::timespec>{}};
}

std::vector<std::string> texts_of(const output_column & column)
{
    std::vector<std::string> out;
    for (const auto & value : std::get<select_output<slice>>(column))
        out.emplace_back(reinterpret_cast<const char *>(value.data()), value.size());
    return out;
}

template <typename T> std::vector<T> values_of(const output_column & column)
{
    const auto & values = std::get<select_output<T>>(column);
    return {values.begin(), values.end()};
}

TEST(select_context, columns_symbol_tables_and_where_codes)
{
    quotes q{1};
    client::test_support::log_capture logs;
    const auto in_list =
        make_condition(query::in_{}, column("sym"),
                       query::condition_set<std::string>{
                           query::ordered_set<std::string>::from({"USDJPY", "EURUSD", "USDJPY"})});
    ASSERT_EQ(q.prepare(make_condition(query::and_{},
                                       make_condition(query::equal{}, column("sym"), std::string{"GBPUSD"}),
                                       in_list)),
              yvo_e_ok);
    const auto & info = q.context.info;
    EXPECT_EQ(info.flags, 1u);
    EXPECT_EQ(info.shard_size, static_cast<std::uint64_t>(hour * 1000));
    ASSERT_EQ(info.columns.size(), 5u);
    // By ascending column name: n, note, px, sym, w.
    std::vector<kernel::ts_column_index> by_name;
    for (const char * name : {"n", "note", "px", "sym", "w"})
        by_name.push_back(info.columns.at(name).index);
    EXPECT_EQ(q.context.column_indexes, by_name);
    EXPECT_EQ(q.context.output_positions.size(), 5u);
    EXPECT_EQ(q.context.output_positions.at(info.columns.at("note").index), 3u);
    ASSERT_EQ(q.context.output_symbol_tables.size(), 1u);
    EXPECT_EQ(q.context.output_symbol_tables.at(2), "syms");
    const auto & syms = q.context.symbol_tables.at("syms");
    EXPECT_EQ(syms.codes.size(), 3u);
    EXPECT_EQ(syms.symbols.size(), 3u);
    EXPECT_EQ(syms.symbols.at(q.code_of("USDJPY")), "USDJPY");

    // The literals are codes; the IN list two ascending codes.
    const auto codes = query::ordered_set<std::int64_t>::from({q.code_of("USDJPY"), q.code_of("EURUSD")});
    EXPECT_EQ(codes.values.size(), 2u);
    const auto expected = make_condition(
        query::and_{}, make_condition(query::equal{}, column("sym"), q.code_of("GBPUSD")),
        make_condition(query::in_{}, column("sym"), query::condition_set<std::int64_t>{codes}));
    EXPECT_EQ(q.context.where, expected) << q.context.where.print();

    // A constant needs no lookup; "$timestamp" is accepted unlisted.
    EXPECT_EQ(q.prepare(conditional_expression{true}), yvo_e_ok);
    EXPECT_EQ(q.context.where, conditional_expression{true});

    // A name that differs only in case is not the column.
    EXPECT_EQ(init_select_context(q.information, q.context, make_alias("q"), conditional_expression{true},
                                  {{"PX", 1}}),
              yvo_e_column_not_found);
    EXPECT_THAT(logs.messages(), testing::Contains("column PX is not found in table q"));
    EXPECT_TRUE(is_failure(init_select_context(q.information, q.context, make_alias("absent"),
                                               conditional_expression{true}, {{"px", 1}})));
    EXPECT_TRUE(q.context.info.columns.empty());
}

// A symbol its table lacks leaves the context unusable: both selections
// refuse it instead of sending a WHERE half made of codes.
TEST(select_context, an_unknown_symbol_leaves_the_context_unusable)
{
    quotes q{1};
    client::test_support::log_capture logs;
    EXPECT_EQ(q.prepare(make_condition(query::equal{}, column("sym"), std::string{"NOPE"})),
              yvo_e_element_not_found);
    EXPECT_THAT(logs.messages(),
                testing::Contains("could not resolve symbol NOPE for symbol table syms used in table q"));
    EXPECT_EQ(q.context.where, make_condition(query::equal{}, column("sym"), std::string{"NOPE"}));

    auto outputs = fresh_outputs();
    std::get<select_output<double>>(outputs[1]).push_back(7.0);
    EXPECT_EQ(select_data(q.information, q.context, outputs, {between(0, 180)}), yvo_e_internal_local);
    // Nothing touched: the outputs keep what the caller had.
    EXPECT_EQ(values_of<double>(outputs[1]), std::vector<double>{7.0});
    std::vector<yvo::timespec> times;
    time::interval_list intervals{between(0, 180)};
    EXPECT_EQ(select_ts(q.information, q.context, times, intervals), yvo_e_internal_local);
    EXPECT_EQ(q.selects_logged(), 0u);

    // Prepared again without the unknown symbol, it is usable.
    ASSERT_EQ(q.prepare(conditional_expression{true}), yvo_e_ok);
    EXPECT_EQ(select_data(q.information, q.context, outputs, {between(0, 180)}), yvo_e_ok);
}

// Asked to read them as a SELECT does, a symbol its table lacks names no
// symbol: equal to no row, left out of an IN list; the empty text is NULL.
TEST(select_context, an_unknown_symbol_can_name_no_symbol)
{
    quotes q{1};
    q.context.absent_symbols_name_none = true;
    ASSERT_EQ(q.prepare(make_condition(query::or_{},
                                       make_condition(query::equal{}, column("sym"), std::string{"NOPE"}),
                                       make_condition(query::equal{}, column("sym"), std::string{""}))),
              yvo_e_ok);
    EXPECT_EQ(q.context.where,
              make_condition(query::or_{}, make_condition(query::equal{}, column("sym"), std::int64_t{-1}),
                             make_condition(query::equal{}, column("sym"), query::null_int64)));
    const auto listed = query::condition_set<std::string>{
        query::ordered_set<std::string>::from({std::string{"NOPE"}, std::string{"EURUSD"}})};
    ASSERT_EQ(q.prepare(make_condition(query::in_{}, column("sym"), listed)), yvo_e_ok);
    EXPECT_EQ(q.context.where,
              make_condition(query::in_{}, column("sym"),
                             query::condition_set<std::int64_t>{
                                 query::ordered_set<std::int64_t>::from({q.code_of("EURUSD")})}));
    auto outputs = fresh_outputs();
    EXPECT_EQ(select_data(q.information, q.context, outputs, {between(0, 180)}), yvo_e_ok);
}

// A literal under NOT keeps its text: the select carries the symbol table
// of the column it is compared with, so that the nodes compare the texts; a
// WHERE of codes alone carries none.
TEST(select_context, a_text_compared_with_a_symbol_column_sends_its_symbol_table)
{
    quotes q{3};
    ASSERT_EQ(q.prepare(make_condition(query::equal{}, column("sym"), std::string{"EURUSD"})), yvo_e_ok);
    EXPECT_EQ(q.context.sent_symbols, nullptr);
    const auto not_eurusd =
        make_condition(query::not_{}, make_condition(query::equal{}, column("sym"), std::string{"EURUSD"}));
    ASSERT_EQ(q.prepare(not_eurusd), yvo_e_ok);
    ASSERT_NE(q.context.sent_symbols, nullptr);
    EXPECT_EQ(q.context.sent_symbols->at("syms").size(), 3u);
    auto outputs = fresh_outputs();
    ASSERT_EQ(select_data(q.information, q.context, outputs, {between(0, 180)}), yvo_e_ok);
    EXPECT_EQ(values_of<std::int64_t>(outputs[4]), (std::vector<std::int64_t>{2, 4, 5}));
    std::vector<yvo::timespec> times;
    time::interval_list intervals{between(0, 180)};
    ASSERT_EQ(select_ts(q.information, q.context, times, intervals), yvo_e_ok);
    EXPECT_EQ(times, (std::vector<yvo::timespec>{at(40), at(150), at(150)}));
}

TEST(select_context, timestamp_comparisons_narrow_the_intervals)
{
    const yvo::timespec t1{12, 0};
    const yvo::timespec t2{45, 0};
    const auto price = make_condition(query::greater{}, column("px"), 3.0);
    const auto narrowing = make_condition(
        query::and_{},
        make_condition(query::and_{}, make_condition(query::greater_equal{}, column("$timestamp"), t1),
                       make_condition(query::less{}, column("$timestamp"), t2)),
        price);
    time::interval_list intervals{
        {{15, 0}, {30, 0}}, {{40, 0}, {50, 0}}, {{10, 0}, {20, 0}}, {{60, 0}, {60, 0}}};
    const auto left = filter_intervals(intervals, query::clone(narrowing));
    EXPECT_EQ(intervals, (time::interval_list{{{12, 0}, {30, 0}}, {{40, 0}, {45, 0}}}));
    EXPECT_EQ(left, make_condition(query::and_{},
                                   make_condition(query::and_{}, conditional_expression{true},
                                                  conditional_expression{true}),
                                   price));

    // OR narrows nothing: the intervals are only merged.
    const auto either = make_condition(query::or_{}, make_condition(query::less{}, column("$timestamp"), t1),
                                       make_condition(query::greater{}, column("$timestamp"), t2));
    intervals = {{{15, 0}, {30, 0}}, {{10, 0}, {20, 0}}};
    EXPECT_EQ(filter_intervals(intervals, query::clone(either)), either);
    EXPECT_EQ(intervals, (time::interval_list{{{10, 0}, {30, 0}}}));

    // A range the condition excludes entirely leaves nothing.
    intervals = {{{50, 0}, {60, 0}}};
    (void)filter_intervals(intervals, query::clone(narrowing));
    EXPECT_TRUE(intervals.empty());
}

TEST(select_values, rows_in_time_order_on_one_and_three_nodes)
{
    for (const std::size_t count : {1u, 3u}) {
        SCOPED_TRACE(count);
        quotes q{count};
        ASSERT_EQ(q.prepare(make_condition(query::greater_equal{}, column("n"), std::int64_t{2})), yvo_e_ok);
        auto outputs = fresh_outputs();
        ASSERT_EQ(select_data(q.information, q.context, outputs, {between(0, 180)}), yvo_e_ok);
        EXPECT_EQ(values_of<yvo::timespec>(outputs[0]),
                  (std::vector<yvo::timespec>{at(40), at(80), at(150), at(150)}));
        EXPECT_EQ(values_of<double>(outputs[1]), (std::vector<double>{2.5, 3.5, 4.5, 5.5}));
        EXPECT_EQ(texts_of(outputs[2]), (std::vector<std::string>{"GBPUSD", "EURUSD", "USDJPY", "GBPUSD"}));
        EXPECT_EQ(texts_of(outputs[3]), (std::vector<std::string>{"bb", "", "dddd", "e"}));
        EXPECT_EQ(values_of<std::int64_t>(outputs[4]), (std::vector<std::int64_t>{2, 3, 4, 5}));
        EXPECT_EQ(values_of<yvo::timespec>(outputs[5]),
                  (std::vector<yvo::timespec>{{2, 0}, {3, 0}, {4, 0}, {5, 0}}));
        // Blob and string values live in the context's arena.
        EXPECT_NE(q.context.arena.blocks(), nullptr);

        // A symbol condition goes out as codes.
        ASSERT_EQ(q.prepare(make_condition(query::equal{}, column("sym"), std::string{"EURUSD"})), yvo_e_ok);
        ASSERT_EQ(select_data(q.information, q.context, outputs, {between(0, 180)}), yvo_e_ok);
        EXPECT_EQ(values_of<yvo::timespec>(outputs[0]), (std::vector<yvo::timespec>{at(10), at(80)}));
        EXPECT_EQ(texts_of(outputs[3]), (std::vector<std::string>{"a", ""}));

        // The timestamps alone, duplicates kept, ascending.
        ASSERT_EQ(q.prepare(make_condition(query::greater_equal{}, column("n"), std::int64_t{2})), yvo_e_ok);
        std::vector<yvo::timespec> times;
        time::interval_list intervals{between(0, 180)};
        ASSERT_EQ(select_ts(q.information, q.context, times, intervals), yvo_e_ok);
        EXPECT_EQ(times, (std::vector<yvo::timespec>{at(40), at(80), at(150), at(150)}));
    }
}

// At a max batch load of 1 with 1 h shards, [00:30, 03:00) goes out as
// [00:30, 02:00) and [02:00, 03:00); all pieces fold into one output.
TEST(select_values, a_batch_load_of_one_cuts_on_shard_boundaries)
{
    quotes q{1};
    q.handle->set_client_max_batch_load(1);
    ASSERT_EQ(q.prepare(conditional_expression{true}), yvo_e_ok);
    auto outputs = fresh_outputs();
    ASSERT_EQ(select_data(q.information, q.context, outputs, {between(30, 180)}), yvo_e_ok);
    EXPECT_EQ(values_of<std::int64_t>(outputs[4]), (std::vector<std::int64_t>{2, 3, 4, 5}));
    std::vector<std::vector<time::interval>> sent;
    q.nodes.change_stores([&](test_node::stores & stores) {
        for (const auto & request : stores.selects.requests(0))
            sent.push_back(request.intervals);
    });
    EXPECT_THAT(sent, testing::UnorderedElementsAre(std::vector<time::interval>{between(30, 120)},
                                                    std::vector<time::interval>{between(120, 180)}));

    // A load of 0 removes the bound: one request.
    q.handle->set_client_max_batch_load(0);
    ASSERT_EQ(select_data(q.information, q.context, outputs, {between(30, 180)}), yvo_e_ok);
    EXPECT_EQ(q.selects_logged(), 3u);
}

TEST(select_values, nothing_left_to_read_and_mismatched_outputs)
{
    quotes q{3};
    client::test_support::log_capture logs;
    // Only before the rows: nothing is sent, and the outputs (with the
    // arena) are emptied rather than left holding an earlier call's rows.
    ASSERT_EQ(q.prepare(make_condition(query::less{}, column("$timestamp"), at(0))), yvo_e_ok);
    auto outputs = fresh_outputs();
    std::get<select_output<double>>(outputs[1]).push_back(9.0);
    std::get<select_output<slice>>(outputs[3]).push_back(slice{std::string_view{"stale"}});
    ASSERT_EQ(select_data(q.information, q.context, outputs, {between(0, 180)}), yvo_e_ok);
    for (const auto & column : outputs)
        EXPECT_EQ(std::visit([](const auto & v) { return v.size(); }, column), 0u);
    EXPECT_EQ(q.context.arena.blocks(), nullptr);
    EXPECT_EQ(q.selects_logged(), 0u);

    // A double column read into integers fails the call.
    ASSERT_EQ(q.prepare(conditional_expression{true}), yvo_e_ok);
    outputs[1] = select_output<std::int64_t>{};
    // The node's completion settles it; the code's origin bits are the run's.
    EXPECT_EQ(select_data(q.information, q.context, outputs, {between(0, 180)}) & 0x0FFFFFFFu,
              yvo_e_internal_local & 0x0FFFFFFFu);
    EXPECT_THAT(logs.messages(), testing::Contains(testing::StartsWith(
                                     "got an exception while working on column " +
                                     std::to_string(q.context.info.columns.at("px").index))));
    // Column 0 not holding timestamps.
    outputs = fresh_outputs();
    outputs[0] = select_output<double>{};
    EXPECT_EQ(select_data(q.information, q.context, outputs, {between(0, 180)}), yvo_e_partial_failure);
    EXPECT_THAT(logs.messages(),
                testing::Contains(testing::StartsWith("got an exception in the select policy: ")));
}

// `true` reads the times with bulk-reader requests (154): the nodes answer
// them from a prepared reply here, which no select request could produce.
TEST(select_timestamps, no_condition_reads_through_the_bulk_reader)
{
    quotes q{3};
    ASSERT_EQ(q.prepare(conditional_expression{true}), yvo_e_ok);
    std::vector<yvo::timespec> times;
    time::interval_list intervals{between(0, 180)};
    ASSERT_EQ(select_ts(q.information, q.context, times, intervals), yvo_e_ok);
    EXPECT_EQ(times.size(), 5u);
    EXPECT_EQ(q.selects_logged(), 0u);

    // One bucket at 7 000 ms with rows 1 and 1.5 s after it, from each node.
    const std::string reply =
        varint(1) + varint(7000) + varint(2) + word(1'000'000'000) + word(1'500'000'000) + varint(0);
    const auto contents = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{reply});
    q.nodes.change_faults([&](test_node::fault_switches & f) {
        for (auto & node : f.nodes)
            node.replayed[protocol::ts::bulk_reader::number] = contents;
    });
    ASSERT_EQ(select_ts(q.information, q.context, times, intervals), yvo_e_ok);
    EXPECT_EQ(times, (std::vector<yvo::timespec>{
                         {8, 0}, {8, 500'000'000}, {8, 0}, {8, 500'000'000}, {8, 0}, {8, 500'000'000}}));
}

// The fold on its own: replies written by hand.
struct policy_fold
{
    quotes q{1};
    std::vector<output_column> outputs = fresh_outputs();
    std::unique_ptr<select_batch_policy> policy;

    policy_fold()
    {
        EXPECT_EQ(q.prepare(conditional_expression{true}), yvo_e_ok);
        policy.reset(new select_batch_policy{q.handle->perf(), q.context, {}, outputs});
    }

    // One bucket at 1 000 ms with `offsets`; every requested column with
    // `counts` values (int64 zeros, doubles, strings or timestamps by type).
    yvo_error_t fold(std::vector<std::int64_t> offsets, std::size_t values)
    {
        std::string reply = varint(0) + varint(1) + varint(1000) + varint(offsets.size());
        for (const auto offset : offsets)
            reply += word(static_cast<std::uint64_t>(offset));
        reply += varint(q.context.info.columns.size());
        for (const auto & [name, info] : q.context.info.columns) {
            reply += varint(info.index);
            switch (info.type) {
            case kernel::column_type::double_:
                reply += '\x01' + varint(values) + std::string(8 * values, '\0');
                break;
            case kernel::column_type::string:
                reply += '\x00' + varint(values) + std::string(values, '\0');
                break;
            case kernel::column_type::timestamp:
                reply += '\x03' + varint(values) + std::string(16 * values, '\0');
                break;
            default:
                reply += '\x02' + varint(values) + std::string(8 * values, '\0');
                break;
            }
        }
        chord::chord_carrier_reply carried;
        carried.result.content = boost::asio::buffer(reply);
        return map_error(policy->on_success({}, {carried}, nullptr), yvo_e_origin_system_local);
    }
};

TEST(select_values, value_counts_and_offsets_are_checked)
{
    policy_fold f;
    client::test_support::log_capture logs;
    EXPECT_EQ(f.fold({0, 5}, 2), yvo_e_ok);
    EXPECT_EQ(values_of<yvo::timespec>(f.outputs[0]), (std::vector<yvo::timespec>{{1, 0}, {1, 5}}));
    // A column with fewer values than rows is refused whole.
    EXPECT_EQ(f.fold({0, 5, 9}, 2), yvo_e_invalid_reply);
    EXPECT_EQ(f.fold({0}, 3), yvo_e_invalid_reply);
    EXPECT_EQ(values_of<yvo::timespec>(f.outputs[0]).size(), 2u);
    EXPECT_EQ(texts_of(f.outputs[3]).size(), 2u);
    // Offsets that go back (a serialization error, as every one of them
    // reported as an invalid reply).
    EXPECT_EQ(f.fold({5, 0}, 2), yvo_e_invalid_reply);
    EXPECT_THAT(logs.messages(), testing::Contains("got unsorted time offsets in the bucket for table q"));
    // The same first time goes before the rows already placed.
    EXPECT_EQ(f.fold({0}, 1), yvo_e_ok);
    EXPECT_EQ(values_of<yvo::timespec>(f.outputs[0]), (std::vector<yvo::timespec>{{1, 0}, {1, 0}, {1, 5}}));
    // Offsets checked side by side in pieces: one that goes back just where
    // the second piece starts.
    std::vector<std::int64_t> offsets(2 * util::column_piece_rows);
    std::iota(offsets.begin(), offsets.end(), std::int64_t{0});
    std::swap(offsets[util::column_piece_rows - 1], offsets[util::column_piece_rows]);
    EXPECT_EQ(f.fold(offsets, offsets.size()), yvo_e_invalid_reply);
    EXPECT_EQ(values_of<yvo::timespec>(f.outputs[0]).size(), 3u);
}

// Rows are put in time order after the replies only where a bucket went
// before rows of a later time (the parts of a shard that several nodes
// answered): buckets that follow one another, or land between the rows
// placed, are not noted.
TEST(select_values, only_a_bucket_that_reaches_past_the_rows_it_goes_before_is_noted)
{
    policy_fold f;
    EXPECT_EQ(f.fold({0, 5}, 2), yvo_e_ok);
    EXPECT_EQ(f.fold({9}, 1), yvo_e_ok);
    EXPECT_EQ(f.fold({0}, 1), yvo_e_ok);
    EXPECT_EQ(f.fold({6, 9}, 2), yvo_e_ok);
    EXPECT_FALSE(f.policy->placed_out_of_order);
    EXPECT_EQ(values_of<yvo::timespec>(f.outputs[0]),
              (std::vector<yvo::timespec>{{1, 0}, {1, 0}, {1, 5}, {1, 6}, {1, 9}, {1, 9}}));
    // From 2 to 7: it goes before the row at 5, which it passes.
    EXPECT_EQ(f.fold({2, 7}, 2), yvo_e_ok);
    EXPECT_TRUE(f.policy->placed_out_of_order);
}

TEST(select_values, symbol_codes_become_their_texts)
{
    quotes q{1};
    ASSERT_EQ(q.prepare(conditional_expression{true}), yvo_e_ok);
    auto outputs = fresh_outputs();
    auto & texts = std::get<select_output<slice>>(outputs[2]);
    texts.push_back(slice{std::string_view{"later"}});
    q.context.symbol_tables.at("syms").symbols.insert_or_assign(77, std::string{"ZERO\0", 5});
    const select_batch_policy::range_values_extractor extractor{q.context, outputs, 2, 0};
    extractor({q.code_of("EURUSD"), std::numeric_limits<std::int64_t>::min(), 9999, 77});
    EXPECT_EQ(texts_of(outputs[2]), (std::vector<std::string>{"EURUSD", "", "(unknown)", "ZERO", "later"}));

    // Integers go to an int64 output as they are.
    const select_batch_policy::range_values_extractor integers{q.context, outputs, 4, 0};
    integers({3, 4});
    EXPECT_EQ(values_of<std::int64_t>(outputs[4]), (std::vector<std::int64_t>{3, 4}));
    // Another output kind throws.
    const select_batch_policy::range_values_extractor wrong{q.context, outputs, 1, 0};
    EXPECT_THROW(wrong({1}), std::bad_variant_access);
}

} // namespace YVO_FILE_ID
