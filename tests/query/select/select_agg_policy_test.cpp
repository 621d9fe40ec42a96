#include "client/support/log_capture.hpp"
#include "errors/serialization_error.hpp"
#include "language/parse/reserved.hpp"
#include "node/wire_bytes.hpp"
#include "query/select/aggregation_columns.hpp"
#include "query/select/grouped_raw_results.hpp"
#include "query/select/select_agg_policy.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/support/aggregation_replies.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace yvo::query::detail {
namespace YVO_FILE_ID {

using namespace yvo::protocol::ts;
using aggregation::partial_result;
using test_support::counted;
using test_support::reply_of;

yvo::timespec at(std::int64_t s)
{
    return {s, 0};
}

native_function function(aggregation_type type, std::string column, std::string table = "t")
{
    return {type, identifier{std::move(table), std::move(column)}};
}

function_column column_of(std::uint64_t position, kernel::column_type type, kernel::ts_column_index index)
{
    return {position, 0, kernel::column_info{type, index, std::nullopt}};
}

// One table with its functions and GROUP BY columns, and its policy.
struct policy_fixture
{
    explicit policy_fixture(std::vector<std::pair<native_function, function_column>> functions,
                            group_clause::key_columns keys = {}, time::duration step = {},
                            std::string name = "t")
        : alias{make_alias(name)}, group_by{std::move(keys)}
    {
        table.alias = alias;
        for (auto & [f, c] : functions)
            table.native_functions.emplace(f, c);
        policy.emplace(tracker, alias, table, step, group_by, 0);
    }

    client::perf_tracker tracker;
    yvo::alias<> alias;
    table_info table;
    group_clause::key_columns group_by;
    std::optional<select_agg_policy> policy;
};

TEST(select_agg_policy, sorts_functions_into_requested_and_group_key_columns)
{
    const auto max_x = function(aggregation_type::max, "x");
    const auto plain_g = function(aggregation_type::none, "g");
    const auto plain_y = function(aggregation_type::none, "y");
    policy_fixture fixture{{{max_x, column_of(0, kernel::column_type::int64, 1)},
                            {plain_g, column_of(1, kernel::column_type::string, 7)},
                            {plain_y, column_of(2, kernel::column_type::double_, 4)}},
                           {{2, "a"}, {5, "b"}, {7, "g"}}};
    const auto & policy = *fixture.policy;
    EXPECT_EQ(policy.functions().size(), 3u);
    EXPECT_EQ(policy.requested_functions().size(), 1u);
    EXPECT_TRUE(policy.requested_functions().contains(max_x));
    ASSERT_EQ(policy.none_functions().size(), 1u);
    EXPECT_EQ(policy.none_functions().at(plain_g).group_by_position, 2u);

    // Only plain columns: every one is asked of the nodes.
    policy_fixture plain{{{plain_g, column_of(0, kernel::column_type::string, 7)},
                          {plain_y, column_of(1, kernel::column_type::double_, 4)}},
                         {{7, "g"}}};
    EXPECT_EQ(plain.policy->requested_functions().size(), 2u);
    EXPECT_TRUE(plain.policy->none_functions().empty());
}

TEST(select_agg_policy, builds_the_request_of_a_batch)
{
    const auto max_x = function(aggregation_type::max, "x");
    const auto count_x = function(aggregation_type::count, "x");
    policy_fixture fixture{{{max_x, column_of(3, kernel::column_type::int64, 1)},
                            {count_x, column_of(2, kernel::column_type::int64, 1)}},
                           {{4, "k"}},
                           time::duration{0, 0, 1, 0, 0}};
    time::interval_list ranges{time::interval{at(0), at(100)}};
    const auto message =
        fixture.policy->create_message(ranges, 15, ast::sort_order::desc, conditional_expression{true},
                                       conditional_expression{std::int64_t{1}}, conditional_expression{false},
                                       kernel::restriction{}, nullptr);
    EXPECT_EQ(message.table.size(), 2u);
    EXPECT_EQ(static_cast<const char *>(message.table.data())[1], '\0');
    EXPECT_EQ(message.intervals.size(), 1u);
    EXPECT_EQ(message.limit, 15u);
    EXPECT_EQ(message.order, ast::sort_order::desc);
    EXPECT_EQ(message.conditions[1], conditional_expression{std::int64_t{1}});
    EXPECT_EQ(message.conditions[2], conditional_expression{false});
    ASSERT_EQ(message.aggregations.size(), 2u);
    // Sorted by aggregation number: max (3) before count (8).
    EXPECT_EQ(message.aggregations[0].first, max_x);
    EXPECT_EQ(message.aggregations[0].second.position, 3u);
    EXPECT_EQ(message.bucket_duration.days, 1);
    EXPECT_EQ(message.column_names, (column_references{{4, "k"}}));

    policy_fixture unnamed{{}, {}, {}, ""};
    EXPECT_EQ(
        unnamed.policy->create_message({}, 0, ast::sort_order::asc, {}, {}, {}, {}, nullptr).table.size(),
        0u);
}

// With a GROUP BY duration every reply waits for the pairwise merge.
const time::duration daily{0, 0, 1, 0, 0};

TEST(select_agg_policy, queued_keys_own_their_bytes_and_empty_replies_are_dropped)
{
    const auto count_g = function(aggregation_type::count, "x");
    policy_fixture fixture{{{count_g, column_of(0, kernel::column_type::int64, 1)}}, {}, daily};
    auto & policy = *fixture.policy;
    std::string network = "abc";
    ASSERT_FALSE(policy.on_reply(
        reply_of<slice>(count_g, {{{at(1), slice{network}}, counted(2)}, {{at(2), slice{}}, counted(1)}})));
    ASSERT_FALSE(policy.on_reply(evaluate_aggregation_result{5, {}}));
    ASSERT_EQ(policy.unmerged_results().size(), 1u);
    network = "zzz";
    const auto & map =
        std::get<aggregated_result_ordered<slice>>(policy.unmerged_results()[0].results.at(count_g));
    EXPECT_EQ(map.begin()->first.value.as_string_view(), "abc");
    EXPECT_NE(map.begin()->first.value.data(), reinterpret_cast<const std::uint8_t *>(network.data()));
    EXPECT_TRUE(std::next(map.begin())->first.value.empty());
    policy.merge_unmerged(1);
    EXPECT_FALSE(policy.has_unmerged_results());
    EXPECT_EQ(policy.scanned(), 1u);
}

TEST(select_agg_policy, merges_in_passes_of_doubling_stride)
{
    const auto count = function(aggregation_type::count, "x");
    policy_fixture fixture{{{count, column_of(0, kernel::column_type::int64, 1)}}, {}, daily};
    auto & policy = *fixture.policy;
    for (std::int64_t i = 0; i < 5; ++i)
        ASSERT_FALSE(policy.on_reply(reply_of<std::monostate>(count, {{{at(1)}, counted(i + 1)}}, 10)));
    const auto count_at = [&](std::size_t i) {
        const auto & results = policy.unmerged_results()[i].results;
        if (results.empty()) return std::int64_t{-1};
        return static_cast<std::int64_t>(
            std::get<aggregation::count_result>(std::get<0>(results.at(count)).begin()->second.as_variant())
                .count);
    };
    policy.merge_unmerged(1);
    EXPECT_EQ((std::vector<std::int64_t>{count_at(0), count_at(1), count_at(2), count_at(3), count_at(4)}),
              (std::vector<std::int64_t>{3, -1, 7, -1, 5}));
    policy.merge_unmerged(2);
    EXPECT_EQ(count_at(0), 10);
    policy.merge_unmerged(4);
    EXPECT_EQ(count_at(0), 15);
    EXPECT_TRUE(policy.has_unmerged_results());
    policy.merge_unmerged(8);
    EXPECT_FALSE(policy.has_unmerged_results());
    EXPECT_EQ(policy.scanned(), 50u);
    EXPECT_EQ(policy.merged_results().size(), 1u);
}

// Without grouping a statement has one group: every function's entries fold
// (the whole-range changes in time order), not only the adjacent counts.
TEST(select_agg_policy, every_function_without_grouping_folds_into_the_null_timestamp)
{
    const auto adjacent = function(aggregation_type::adjacent_count, "x");
    const auto sum = function(aggregation_type::sum, "x");
    policy_fixture fixture{{{adjacent, column_of(0, kernel::column_type::int64, 1)},
                            {sum, column_of(1, kernel::column_type::int64, 1)}}};
    auto & policy = *fixture.policy;
    auto reply = reply_of<std::monostate>(adjacent, {{{at(1)}, {}}, {{at(2)}, {}}, {{at(3)}, {}}});
    reply.results.emplace(sum, reply_of<std::monostate>(sum, {{{at(1)}, {}}, {{at(2)}, {}}}).results.at(sum));
    ASSERT_FALSE(policy.on_reply(std::move(reply)));
    policy.merge_unmerged(1);
    const auto & folded = std::get<0>(policy.merged_results().at(adjacent));
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_TRUE(folded.begin()->first.timestamp.is_null());
    const auto & summed = std::get<0>(policy.merged_results().at(sum));
    ASSERT_EQ(summed.size(), 1u);
    EXPECT_TRUE(summed.begin()->first.timestamp.is_null());
}

// The nodes answer a group per shard, keyed by the shard's start. Without a
// GROUP BY duration the entries of one key value fold into one group under
// the null timestamp, whichever shards and replies they came from; with a
// duration every bucket stays its own group.
TEST(select_agg_policy, equal_group_keys_of_different_shards_fold_into_one_group)
{
    const auto count = function(aggregation_type::count, "x");
    const auto first = function(aggregation_type::first, "x");
    const std::string a = "a", ab = "ab", b = "b";
    const auto point = [](std::int64_t second, std::int64_t value) -> partial_result {
        return yvo::data_point<std::int64_t>{at(second), value, 1};
    };
    const auto replies = [&] {
        auto shards_1_and_3 = reply_of<slice>(count, {{{at(1), slice{a}}, counted(1)},
                                                      {{at(1), slice{b}}, counted(2)},
                                                      {{at(3), slice{a}}, counted(5)}});
        shards_1_and_3.results.emplace(first, reply_of<slice>(first, {{{at(1), slice{a}}, point(10, 1)},
                                                                      {{at(3), slice{a}}, point(30, 5)}})
                                                  .results.at(first));
        // A group that only the second shard has falls between two that
        // the first began.
        auto shard_2 = reply_of<slice>(count, {{{at(2), slice{a}}, counted(3)},
                                               {{at(2), slice{ab}}, counted(7)},
                                               {{at(2), slice{b}}, counted(4)}});
        shard_2.results.emplace(
            first, reply_of<slice>(first, {{{at(2), slice{a}}, point(20, 3)}}).results.at(first));
        return std::pair{std::move(shards_1_and_3), std::move(shard_2)};
    };
    const auto merged = [&](time::duration step) {
        auto fixture = std::make_unique<policy_fixture>(
            std::vector<std::pair<native_function, function_column>>{
                {count, column_of(0, kernel::column_type::int64, 1)},
                {first, column_of(1, kernel::column_type::int64, 1)}},
            group_clause::key_columns{{2, "k"}}, step);
        auto [one, two] = replies();
        EXPECT_FALSE(fixture->policy->on_reply(std::move(one)));
        EXPECT_FALSE(fixture->policy->on_reply(std::move(two)));
        for (std::uint64_t stride = 1; fixture->policy->has_unmerged_results(); stride *= 2)
            fixture->policy->merge_unmerged(stride);
        return fixture;
    };

    const auto grouped = merged({});
    const auto & counts =
        std::get<aggregated_result_ordered<slice>>(grouped->policy->merged_results().at(count));
    std::vector<std::pair<std::string, std::uint64_t>> groups;
    for (const auto & [key, value] : counts) {
        EXPECT_TRUE(key.timestamp.is_null());
        groups.emplace_back(key.value.as_string_view(),
                            std::get<aggregation::count_result>(value.as_variant()).count);
    }
    EXPECT_EQ(groups, (std::vector<std::pair<std::string, std::uint64_t>>{{"a", 9}, {"ab", 7}, {"b", 6}}));
    const auto & firsts =
        std::get<aggregated_result_ordered<slice>>(grouped->policy->merged_results().at(first));
    ASSERT_EQ(firsts.size(), 1u);
    EXPECT_EQ(std::get<yvo::data_point<std::int64_t>>(firsts.begin()->second.as_variant()).value, 1);

    const auto bucketed = merged(time::duration{0, 0, 1, 0, 0});
    EXPECT_EQ(std::get<aggregated_result_ordered<slice>>(bucketed->policy->merged_results().at(count)).size(),
              6u);
}

// Without a GROUP BY duration, counts fold into their groups as the replies
// come: a group that many shards hold takes one entry, a reply that held
// nothing else is not kept, and a key's bytes are the policy's own. The
// functions whose merge depends on the order (first) still wait, and fold
// in time order.
TEST(select_agg_policy, counts_fold_into_their_groups_as_the_replies_come)
{
    const auto count = function(aggregation_type::count, "x");
    const auto first = function(aggregation_type::first, "x");
    policy_fixture fixture{{{count, column_of(0, kernel::column_type::int64, 1)},
                            {first, column_of(1, kernel::column_type::int64, 1)}},
                           {{2, "k"}}};
    auto & policy = *fixture.policy;
    std::string network = "ab";
    for (std::int64_t shard = 0; shard < 30; ++shard)
        ASSERT_FALSE(policy.on_reply(reply_of<slice>(
            count, {{{at(shard), slice{network}}, counted(1)}, {{at(shard), slice{}}, counted(2)}}, 3)));
    EXPECT_TRUE(policy.unmerged_results().empty());
    EXPECT_TRUE(policy.has_unmerged_results());
    // A reply with a function that waits is kept for it alone.
    auto mixed = reply_of<slice>(count, {{{at(40), slice{network}}, counted(4)}}, 5);
    mixed.results.emplace(first, reply_of<slice>(first, {{{at(40), slice{network}},
                                                          yvo::data_point<std::int64_t>{at(40), 9, 1}}})
                                     .results.at(first));
    ASSERT_FALSE(policy.on_reply(std::move(mixed)));
    ASSERT_EQ(policy.unmerged_results().size(), 1u);
    EXPECT_FALSE(policy.unmerged_results()[0].results.contains(count));
    network = "zz";

    for (std::uint64_t stride = 1; policy.has_unmerged_results(); stride *= 2)
        policy.merge_unmerged(stride);
    EXPECT_EQ(policy.scanned(), 30u * 3u + 5u);
    const auto & counts = std::get<aggregated_result_ordered<slice>>(policy.merged_results().at(count));
    std::vector<std::pair<std::string, std::uint64_t>> groups;
    for (const auto & [key, value] : counts) {
        EXPECT_TRUE(key.timestamp.is_null());
        groups.emplace_back(key.value.as_string_view(),
                            std::get<aggregation::count_result>(value.as_variant()).count);
    }
    EXPECT_EQ(groups, (std::vector<std::pair<std::string, std::uint64_t>>{{"", 60}, {"ab", 34}}));
    const auto & firsts = std::get<aggregated_result_ordered<slice>>(policy.merged_results().at(first));
    ASSERT_EQ(firsts.size(), 1u);
    EXPECT_EQ(firsts.begin()->first.value.as_string_view(), "ab");
}

// The payload of one reply of count(t.x) grouped by an int64 (kind 3) or a
// double (kind 2), counted `scanned` rows.
std::string count_reply(std::uint64_t scanned, char kind,
                        const std::vector<std::pair<std::uint64_t, char>> & entries)
{
    std::string out = test_node::varint(scanned) + test_node::varint(1);
    out += std::string{'\x08', '\x01', 't', '\x01', 'x', '\0'};
    out += kind;
    out += test_node::varint(entries.size());
    for (const auto & [key, count] : entries)
        out += std::string(2, '\0') + test_node::word(key) + '\x01' + count;
    return out;
}

// Replies over payloads that the test keeps alive, as a node's batch would.
std::vector<chord::chord_carrier_reply> replies_over(const std::vector<std::string> & payloads)
{
    std::vector<chord::chord_carrier_reply> replies;
    for (const auto & bytes : payloads) {
        chord::chord_carrier_reply reply;
        reply.result.content = {bytes.data(), bytes.size()};
        replies.push_back(std::move(reply));
    }
    return replies;
}

// Read from the nodes' bytes, counts go into their groups as they are read
// (nothing is queued); a reply whose groups of the function have another key
// kind than earlier ones is refused with an error, not thrown at the caller.
TEST(select_agg_policy, counts_read_from_replies_fold_and_a_changed_key_kind_is_an_error)
{
    const auto count = function(aggregation_type::count, "x");
    policy_fixture fixture{{{count, column_of(0, kernel::column_type::int64, 1)}}, {{2, "k"}}};
    auto & policy = *fixture.policy;
    const std::vector<std::string> payloads{count_reply(3, '\x03', {{5, 1}, {9, 2}}),
                                            count_reply(4, '\x03', {{5, 4}})};
    ASSERT_FALSE(policy.on_success({}, replies_over(payloads), {}));
    EXPECT_TRUE(policy.unmerged_results().empty());
    EXPECT_TRUE(policy.has_unmerged_results());

    client::test_support::log_capture logs;
    policy_fixture other{{{count, column_of(0, kernel::column_type::int64, 1)}}, {{2, "k"}}};
    const std::vector<std::string> changed{count_reply(1, '\x03', {{5, 1}}),
                                           count_reply(1, '\x02', {{5, 1}})};
    EXPECT_EQ(other.policy->on_success({}, replies_over(changed), {}),
              serialization::make_error_code(serialization::error::inconsistent_result));
    ASSERT_EQ(logs.messages().size(), 1u);
    EXPECT_TRUE(logs.messages().front().starts_with("could not deserialize entry: "))
        << logs.messages().front();

    for (std::uint64_t stride = 1; policy.has_unmerged_results(); stride *= 2)
        policy.merge_unmerged(stride);
    EXPECT_EQ(policy.scanned(), 7u);
    std::vector<std::pair<std::int64_t, std::uint64_t>> groups;
    const auto & counts =
        std::get<aggregated_result_ordered<std::int64_t>>(policy.merged_results().at(count));
    for (const auto & [key, value] : counts)
        groups.emplace_back(key.value, std::get<aggregation::count_result>(value.as_variant()).count);
    EXPECT_EQ(groups, (std::vector<std::pair<std::int64_t, std::uint64_t>>{{5, 5}, {9, 2}}));
}

// A plain column grouped by keeps the first value of its group; without any
// grouping a single entry also moves to the null timestamp, so that one
// table answered by one shard meets another answered by several in one
// group.
TEST(select_agg_policy, plain_group_columns_keep_their_first_value_and_lone_entries_lose_their_shard)
{
    const auto plain = function(aggregation_type::none, "k");
    policy_fixture grouped{{{plain, column_of(0, kernel::column_type::int64, 2)}}, {{2, "k"}}};
    ASSERT_FALSE(grouped.policy->on_reply(
        reply_of<std::int64_t>(plain, {{{at(1), 7}, yvo::data_point<std::int64_t>{at(1), 7, 1}},
                                       {{at(2), 7}, yvo::data_point<std::int64_t>{at(2), 7, 1}}})));
    grouped.policy->merge_unmerged(1);
    const auto & keys =
        std::get<aggregated_result_ordered<std::int64_t>>(grouped.policy->merged_results().at(plain));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(std::get<yvo::data_point<std::int64_t>>(keys.begin()->second.as_variant()).timestamp, at(1));

    const auto sum = function(aggregation_type::sum, "x");
    policy_fixture alone{{{sum, column_of(0, kernel::column_type::int64, 1)}}};
    ASSERT_FALSE(alone.policy->on_reply(reply_of<std::monostate>(sum, {{{at(5)}, counted(1)}})));
    alone.policy->merge_unmerged(1);
    const auto & one = std::get<0>(alone.policy->merged_results().at(sum));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one.begin()->first.timestamp.is_null());
}

TEST(aggregation_columns, kinds_follow_the_column_and_the_aggregation)
{
    struct row
    {
        aggregation_type type;
        kernel::column_type column;
        yvo_query_result_value_type_t kind;
    };
    const row rows[] = {
        {aggregation_type::arithmetic_mean, kernel::column_type::int64, yvo_query_result_int64},
        {aggregation_type::geometric_mean, kernel::column_type::int64, yvo_query_result_double},
        {aggregation_type::array_accum, kernel::column_type::int64, yvo_query_result_array_int64},
        {aggregation_type::array_accum, kernel::column_type::string, yvo_query_result_array_string},
        {aggregation_type::count, kernel::column_type::blob, yvo_query_result_count},
        {aggregation_type::row_number, kernel::column_type::double_, yvo_query_result_int64},
        {aggregation_type::max_timestamp, kernel::column_type::double_, yvo_query_result_timestamp},
        {aggregation_type::first, kernel::column_type::symbol, yvo_query_result_int64},
        {static_cast<aggregation_type>(23), kernel::column_type::double_, yvo_query_result_none},
        {aggregation_type::first, static_cast<kernel::column_type>(6), yvo_query_result_none},
    };
    for (const row & r : rows)
        EXPECT_EQ(aggregation_result_kind(r.type, value_kind_of(r.column)), r.kind)
            << static_cast<int>(r.type);
}

TEST(aggregation_columns, group_key_points_come_from_tuples_and_bytes)
{
    // (int64 7, bytes "hi")
    const std::uint8_t tuple[] = {25, 0, 0, 0, 2, 2, 7, 0, 0, 0, 0, 0, 0, 0, 4, 2, 0, 0, 0, 'h', 'i'};
    std::uint8_t sized[sizeof tuple];
    std::memcpy(sized, tuple, sizeof tuple);
    sized[0] = sizeof tuple;
    const auto view = aggregation::values_tuple::view_written(sized);
    EXPECT_EQ(
        std::get<yvo::data_point<std::int64_t>>(make_point(view, 0, kernel::column_type::int64).as_variant())
            .value,
        7);
    const auto text = make_point(view, 1, kernel::column_type::string);
    ASSERT_TRUE(std::holds_alternative<yvo::data_point<aggregation::string_result>>(text.as_variant()));
    EXPECT_EQ(make_point(view, 2, kernel::column_type::int64).index(), 2u);
    EXPECT_EQ(make_point(aggregation::values_tuple{}, 0, kernel::column_type::int64).index(), 2u);
    const std::string bytes = "ab";
    EXPECT_TRUE(std::holds_alternative<yvo::data_point<shared_buffer>>(
        make_point(slice{bytes}, 0, kernel::column_type::symbol).as_variant()));
}

TEST(aggregation_columns, merged_results_become_columns_with_group_key_columns)
{
    const auto count = function(aggregation_type::count, "x");
    const auto plain_k = function(aggregation_type::none, "k");
    // Buckets of a second: each entry keeps its time (without a duration
    // the groups of one key fold under the null timestamp).
    policy_fixture fixture{{{count, column_of(0, kernel::column_type::int64, 1)},
                            {plain_k, column_of(1, kernel::column_type::int64, 2)}},
                           {{2, "k"}},
                           time::duration{0, 0, 0, 1, 0}};
    auto & policy = *fixture.policy;
    ASSERT_FALSE(
        policy.on_reply(reply_of<std::int64_t>(count, {{{at(2), 5}, counted(1)}, {{at(1), 9}, counted(1)}})));
    policy.merge_unmerged(1);
    result_column_map columns;
    policy.transform_merged_results(columns);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns.at(count)->value_type, yvo_query_result_count);
    EXPECT_EQ(columns.at(count)->aggregation, aggregation_type::count);
    EXPECT_EQ(columns.at(count)->size(), 2u);
    const auto & keys = *columns.at(plain_k);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys.partial_results.begin()->first.tv_sec, 1);
    EXPECT_EQ(
        std::get<yvo::data_point<std::int64_t>>(keys.partial_results.begin()->second.as_variant()).value, 9);
}

// Two tables t1 and t2 that count their x, with the same GROUP BY columns;
// their replies go to `first` and `second`, and `pour` merges both and pours
// them into one grouped result.
struct two_counting_tables
{
    explicit two_counting_tables(group_clause::key_columns keys = {})
        : first{{{count_t1, column_of(0, kernel::column_type::int64, 1)}}, keys, {}, "t1"},
          second{{{count_t2, column_of(0, kernel::column_type::int64, 1)}}, keys, {}, "t2"}
    {
        clause.columns = {{"t1", keys}, {"t2", keys}};
    }

    void pour(grouped_raw_results & grouped)
    {
        first.policy->merge_unmerged(1);
        second.policy->merge_unmerged(1);
        grouped.reserve(first.policy->estimate_transformed_grouped_results_size() +
                        second.policy->estimate_transformed_grouped_results_size());
        const merged_key_layout layout{clause};
        first.policy->transform_grouped_results(grouped, layout, {});
        second.policy->transform_grouped_results(grouped, layout, {});
    }

    group_clause clause;

    native_function count_t1 = function(aggregation_type::count, "x", "t1");
    native_function count_t2 = function(aggregation_type::count, "x", "t2");
    policy_fixture first;
    policy_fixture second;
};

TEST(grouped_raw_results, equal_groups_of_two_tables_meet_under_multitables)
{
    two_counting_tables tables;
    ASSERT_FALSE(
        tables.first.policy->on_reply(reply_of<std::monostate>(tables.count_t1, {{{at(60)}, counted(3)}})));
    ASSERT_FALSE(
        tables.second.policy->on_reply(reply_of<std::monostate>(tables.count_t2, {{{at(60)}, counted(4)}})));
    grouped_raw_results grouped;
    tables.pour(grouped);
    ASSERT_EQ(grouped.size(), 1u);

    result_column_map columns;
    group_clause group;
    group.duration = time::duration{0, 0, 0, 60, 0};
    ASSERT_EQ(extract_grouped_results(std::move(grouped), columns, group, false), yvo_e_ok);
    ASSERT_EQ(columns.size(), 1u);
    const auto & [f, column] = *columns.begin();
    EXPECT_EQ(f.column.qualifier, reserved::table::multitables.name);
    ASSERT_EQ(column->size(), 1u);
    EXPECT_EQ(std::get<aggregation::count_result>(column->partial_results.begin()->second.as_variant()).count,
              7u);
}

// Without grouping every table has one group, the same one, whether the
// nodes keyed its rows under one shard's start or under several: a table
// whose rows lie in one shard meets one whose rows lie in two.
TEST(grouped_raw_results, the_one_group_of_tables_of_one_shard_and_of_several_meets)
{
    two_counting_tables tables;
    ASSERT_FALSE(
        tables.first.policy->on_reply(reply_of<std::monostate>(tables.count_t1, {{{at(3600)}, counted(3)}})));
    ASSERT_FALSE(tables.second.policy->on_reply(
        reply_of<std::monostate>(tables.count_t2, {{{at(0)}, counted(4)}, {{at(7200)}, counted(5)}})));
    grouped_raw_results grouped;
    tables.pour(grouped);
    for (const auto * policy : {&*tables.first.policy, &*tables.second.policy}) {
        const auto & only = std::get<0>(policy->merged_results().begin()->second);
        ASSERT_EQ(only.size(), 1u);
        EXPECT_TRUE(only.begin()->first.timestamp.is_null());
    }
    ASSERT_EQ(grouped.size(), 1u);
    EXPECT_EQ(std::get<aggregation::count_result>(grouped.begin()->second.partial.as_variant()).count, 12u);
}

TEST(grouped_raw_results, an_int64_and_a_double_of_one_value_are_different_groups)
{
    two_counting_tables tables{{{1, "g"}}};
    ASSERT_FALSE(
        tables.first.policy->on_reply(reply_of<std::int64_t>(tables.count_t1, {{{at(0), 7}, counted(3)}})));
    ASSERT_FALSE(
        tables.second.policy->on_reply(reply_of<double>(tables.count_t2, {{{at(0), 7.0}, counted(4)}})));
    grouped_raw_results grouped;
    tables.pour(grouped);
    EXPECT_EQ(grouped.size(), 2u);
    for (const auto & [key, result] : grouped)
        EXPECT_EQ(key.group.key.length(), 14u);
}

TEST(grouped_raw_results, merge_takes_over_the_other_arena_and_plain_columns_keep_their_first_value)
{
    grouped_raw_results into;
    grouped_raw_results other;
    const std::string bytes = "0123456789";
    const slice kept = other.arena.clone(slice{bytes});
    const raw_group group{at(1), {}};
    other.try_emplace(grouped_key{group, 0, aggregation_type::none, "k"},
                      raw_function_result{yvo::data_point<std::int64_t>{at(1), 1, 1}, aggregation_type::none,
                                          identifier{"t2", "k"}, yvo_query_result_int64});
    into.try_emplace(grouped_key{group, 0, aggregation_type::none, "k"},
                     raw_function_result{yvo::data_point<std::int64_t>{at(1), 2, 1}, aggregation_type::none,
                                         identifier{"t1", "k"}, yvo_query_result_int64});
    into.merge(std::move(other));
    ASSERT_EQ(into.size(), 1u);
    const auto & held = into.begin()->second;
    EXPECT_EQ(std::get<yvo::data_point<std::int64_t>>(held.partial.as_variant()).value, 2);
    EXPECT_EQ(held.identifier.qualifier, reserved::table::multitables.name);
    EXPECT_EQ(other.arena.blocks(), nullptr);
    ASSERT_NE(into.arena.blocks(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(kept.data()), kept.size()), bytes);
}

TEST(grouped_raw_results, groups_order_by_bucket_then_raw_tuple_bytes)
{
    const std::uint8_t one[14] = {14, 0, 0, 0, 1, 2, 1};
    const std::uint8_t two_five_six[14] = {14, 0, 0, 0, 1, 2, 0, 1};
    const raw_group a{at(1), aggregation::values_tuple::view_written(two_five_six)};
    const raw_group b{at(1), aggregation::values_tuple::view_written(one)};
    EXPECT_TRUE(group_less(a, b));
    EXPECT_TRUE(group_less(raw_group{at(1), {}}, a));
    EXPECT_TRUE(group_less(b, raw_group{at(2), {}}));
}

TEST(grouped_raw_results, a_time_grouping_aligns_every_column_on_every_bucket)
{
    grouped_raw_results grouped;
    const auto put = [&](std::int64_t bucket, const char * column, std::int64_t count) {
        grouped.try_emplace(grouped_key{raw_group{at(bucket), {}}, 0, aggregation_type::count, column},
                            raw_function_result{counted(count), aggregation_type::count,
                                                identifier{"t", column}, yvo_query_result_int64});
    };
    put(0, "a", 1);
    put(60, "a", 2);
    put(60, "b", 3);
    result_column_map columns;
    group_clause group;
    group.duration = time::duration{0, 0, 0, 60, 0};
    ASSERT_EQ(extract_grouped_results(std::move(grouped), columns, group, false), yvo_e_ok);
    ASSERT_EQ(columns.size(), 2u);
    for (const auto & [f, column] : columns)
        EXPECT_EQ(column->size(), 2u) << f.column.name;
}

// Grouped by `$timestamp`, a column gets the point of an empty aggregate at
// every row time of its own table where it has none: a count 0, so that the
// columns of a merged result pair each value with its row time. Columns of
// tables kept apart are aligned on their own table's row times only.
TEST(grouped_raw_results, a_row_time_grouping_aligns_each_table_on_its_row_times)
{
    for (const bool merged : {true, false}) {
        grouped_raw_results grouped;
        const auto put = [&](std::int64_t second, const char * table, const char * column) {
            const std::string qualifier = merged ? reserved::table::multitables.name : table;
            grouped.try_emplace(grouped_key{raw_group{at(second), {}}, 0, aggregation_type::count, column},
                                raw_function_result{counted(1), aggregation_type::count,
                                                    identifier{qualifier, column}, yvo_query_result_int64});
        };
        put(1, "trades", "price");
        put(2, "quotes", "bid");
        put(3, "trades", "price");
        put(3, "quotes", "bid");
        result_column_map columns;
        group_clause group;
        group.duration = time::duration{.nanoseconds = 1};
        ASSERT_EQ(extract_grouped_results(std::move(grouped), columns, group, true), yvo_e_ok);
        ASSERT_EQ(columns.size(), 2u);
        for (const auto & [f, column] : columns) {
            using points = std::vector<std::pair<std::int64_t, std::int64_t>>;
            const auto & storage =
                std::get<yvo::detail::result_column_storage<std::int64_t>>(column->storage);
            points held;
            for (std::size_t i = 0; i < storage.values.size(); ++i)
                held.emplace_back(storage.timestamps[i].tv_sec, storage.values[i]);
            const bool price = f.column.name == "price";
            const points expected =
                merged  ? (price ? points{{1, 1}, {2, 0}, {3, 1}} : points{{1, 0}, {2, 1}, {3, 1}})
                : price ? points{{1, 1}, {3, 1}}
                        : points{{2, 1}, {3, 1}};
            EXPECT_EQ(held, expected) << merged << " " << f.column.name;
        }
    }
}

// Grouped by a key, the columns of a merged result are read side by side,
// row by row: each gets a point at every group of the result, the empty
// aggregate (a count 0) where its table has no row of that key, and never
// the value of the next group. Columns of tables kept apart (GROUP BY
// $table) get the groups of their own table only.
TEST(grouped_raw_results, a_key_grouping_gives_each_column_every_group_of_its_table)
{
    using key_bytes = std::array<std::uint8_t, 14>;
    const auto key_of = [](std::int64_t value) {
        key_bytes bytes{14, 0, 0, 0, 1, 2};
        for (std::size_t i = 0; i < 8; ++i)
            bytes[6 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
        return bytes;
    };
    const key_bytes keys[] = {key_of(1), key_of(2), key_of(3)};
    for (const bool merged : {true, false}) {
        grouped_raw_results grouped;
        const auto put = [&](std::size_t key, std::uint64_t position, const char * table, const char * column,
                             std::int64_t count) {
            const std::string qualifier = merged ? reserved::table::multitables.name : table;
            const raw_group group{yvo::timespec::null(),
                                  aggregation::values_tuple::view_written(keys[key].data())};
            grouped.try_emplace(grouped_key{group, position, aggregation_type::count, column},
                                raw_function_result{counted(count), aggregation_type::count,
                                                    identifier{qualifier, column}, yvo_query_result_int64});
        };
        put(0, 0, "t1", "x", 5);
        put(1, 0, "t1", "x", 6);
        put(1, 1, "t2", "y", 7);
        put(2, 1, "t2", "y", 8);
        result_column_map columns;
        group_clause group;
        group.columns["t1"] = {{1, "k"}};
        group.columns["t2"] = {{1, "k"}};
        ASSERT_EQ(extract_grouped_results(std::move(grouped), columns, group, false), yvo_e_ok);
        ASSERT_EQ(columns.size(), 2u);
        for (const auto & [f, column] : columns) {
            const auto & storage =
                std::get<yvo::detail::result_column_storage<std::int64_t>>(column->storage);
            const std::vector<std::int64_t> held(storage.values.begin(), storage.values.end());
            const bool x = f.column.name == "x";
            const std::vector<std::int64_t> expected =
                merged ? (x ? std::vector<std::int64_t>{5, 6, 0} : std::vector<std::int64_t>{0, 7, 8})
                : x    ? std::vector<std::int64_t>{5, 6}
                       : std::vector<std::int64_t>{7, 8};
            EXPECT_EQ(held, expected) << merged << " " << f.column.name;
            EXPECT_EQ(column->partial_results.size(), expected.size()) << merged << " " << f.column.name;
        }
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::query::detail
