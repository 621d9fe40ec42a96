#include "query/functions/lookup.hpp"

#include "client/entries/blobs.hpp"
#include "client/entries/integers.hpp"
#include "client/entries/strings.hpp"
#include "client/entries/timestamps_doubles.hpp"
#include "language/parse/reserved.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/functions/alias_col_index.hpp"
#include "query/functions/real_number_prefix.hpp"
#include "query/functions/table_lookups.hpp"
#include "query/statement/init_transaction.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include "../support/result_columns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using namespace yvo::query::test_support;
using kernel::column_type;
template <typename T> using storage = yvo::detail::result_column_storage<T>;

// ---- conversion of fetched entries -------------------------------------

yvo_operation_t fetched_bytes(const std::string & bytes)
{
    yvo_operation_t op{};
    op.type = yvo_op_get_entry;
    op.get_entry.entry_type = yvo_entry_blob;
    op.get_entry.content = bytes.data();
    op.get_entry.content_size = bytes.size();
    return op;
}

yvo_operation_t fetched_integer(std::int64_t value)
{
    yvo_operation_t op{};
    op.get_entry.entry_type = yvo_entry_integer;
    op.get_entry.int_value = value;
    return op;
}

// One key row per operation, each naming its own entry.
std::shared_ptr<timestamped_column> convert(const std::vector<yvo_operation_t> & operations, column_type type,
                                            error_trace & trace)
{
    std::vector<const char *> keys;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < operations.size(); ++i)
        names.push_back("k" + std::to_string(i));
    for (const auto & name : names)
        keys.push_back(name.c_str());
    const auto key = string_column(keys);
    const alias_col_index index{*key};
    return index.convert_results(trace, type, *key, operations).second;
}

TEST(lookup_conversion, texts_as_int64)
{
    const std::vector<std::string> texts{
        "12abc", "007", "0x1F", "000", "9223372036854775807", "9223372036854775808", "-1", "+1", " 5", ""};
    std::vector<yvo_operation_t> operations;
    for (const auto & text : texts)
        operations.push_back(fetched_bytes(text));
    error_trace trace;
    const auto column = convert(operations, column_type::int64, trace);
    EXPECT_EQ(std::get<storage<std::int64_t>>(column->storage).values,
              (storage<std::int64_t>::values_type{12, 7, 0, 0, INT64_MAX, null_int64, null_int64, null_int64,
                                                  null_int64, null_int64}));
    EXPECT_EQ(trace.messages,
              (std::vector<std::string>{"Invalid lookup conversion: '9223372036854775808' as INT64"}));
}

TEST(lookup_conversion, texts_as_double_and_integers_as_other_kinds)
{
    error_trace trace;
    const auto doubles = convert({fetched_bytes("1.5e3"), fetched_bytes(".5"), fetched_bytes("inf"),
                                  fetched_bytes("x1"), fetched_bytes("nan"), fetched_integer(-7)},
                                 column_type::double_, trace);
    const auto & values = std::get<storage<double>>(doubles->storage).values;
    EXPECT_EQ(values[0], 1500.0);
    EXPECT_EQ(values[1], 0.5);
    EXPECT_EQ(values[2], std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(values[3]));
    EXPECT_TRUE(std::isnan(values[4]));
    EXPECT_EQ(values[5], -7.0);
    EXPECT_EQ(trace.messages, (std::vector<std::string>{"Invalid lookup conversion: 'x1' as DOUBLE"}));

    error_trace strings_trace;
    const auto strings = convert({fetched_integer(-7)}, column_type::string, strings_trace);
    EXPECT_EQ(strings->value_type, yvo_query_result_string);
    EXPECT_EQ(lookup_key_text(std::get<storage<shared_buffer>>(strings->storage).values[0]), "-7");

    error_trace time_trace;
    const auto times = convert({fetched_integer(-7)}, column_type::timestamp, time_trace);
    EXPECT_TRUE(std::get<storage<yvo::timespec>>(times->storage).values[0].is_null());
    EXPECT_EQ(time_trace.messages, (std::vector<std::string>{"Invalid lookup conversion: -7 as TIMESTAMP"}));
}

// An entry's text is a time whole or no time: the forms data tools write
// are the times they say, and a time with more after it is refused, never
// cut to its date.
TEST(lookup_conversion, texts_as_timestamps)
{
    error_trace trace;
    const auto times =
        convert({fetched_bytes("2024-06-01 12:34:56"), fetched_bytes("2024-06-01 14:00:00.5+02:00"),
                 fetched_bytes("2024-06-01"), fetched_bytes("2024-06-01 12:34:56 junk")},
                column_type::timestamp, trace);
    const auto & values = std::get<storage<yvo::timespec>>(times->storage).values;
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], (yvo::timespec{1'717'245'296, 0}));
    EXPECT_EQ(values[1], (yvo::timespec{1'717'243'200, 500'000'000}));
    EXPECT_EQ(values[2], (yvo::timespec{1'717'200'000, 0}));
    EXPECT_TRUE(values[3].is_null());
    EXPECT_EQ(trace.messages, (std::vector<std::string>{
                                  "Invalid lookup conversion: '2024-06-01 12:34:56 junk' as TIMESTAMP"}));
}

TEST(lookup_conversion, doubles_timestamps_and_missing_entries_convert_from_their_values)
{
    yvo_operation_t half{};
    half.get_entry.entry_type = static_cast<yvo_entry_type_t>(10);
    half.get_entry.double_value = 2.5;
    yvo_operation_t whole = half;
    whole.get_entry.double_value = -4.0;
    yvo_operation_t time{};
    time.get_entry.entry_type = static_cast<yvo_entry_type_t>(11);
    time.get_entry.timestamp_value = {10, 5};
    yvo_operation_t missing{};
    missing.error = yvo_e_alias_not_found;
    yvo_operation_t never = missing;
    never.error = yvo_e_uninitialized;

    error_trace trace;
    const auto ints = convert({whole, half, missing, never}, column_type::int64, trace);
    EXPECT_EQ(std::get<storage<std::int64_t>>(ints->storage).values,
              (storage<std::int64_t>::values_type{-4, null_int64, null_int64, null_int64}));
    EXPECT_EQ(trace.messages, (std::vector<std::string>{"Invalid lookup conversion: 2.5 as INT64"}));

    error_trace quiet;
    const auto doubles = convert({half, time}, column_type::double_, quiet);
    EXPECT_EQ(std::get<storage<double>>(doubles->storage).values[0], 2.5);
    const auto times = convert({time}, column_type::timestamp, quiet);
    EXPECT_EQ(std::get<storage<yvo::timespec>>(times->storage).values[0], (yvo::timespec{10, 5}));
    const auto texts = convert({half, time, missing}, column_type::blob, quiet);
    const auto & bytes = std::get<storage<shared_buffer>>(texts->storage).values;
    EXPECT_EQ(lookup_key_text(bytes[0]), "2.5");
    EXPECT_EQ(lookup_key_text(bytes[1]), "10.5");
    ASSERT_TRUE(bytes[2]);
    EXPECT_TRUE(bytes[2]->empty());
}

TEST(lookup_conversion, real_number_prefixes)
{
    struct case_
    {
        const char * text;
        std::optional<double> expected;
    };
    const std::vector<case_> cases{{"1.5e3x", 1500.0},
                                   {"-.5", -0.5},
                                   {"5.", 5.0},
                                   {"+2", 2.0},
                                   {"1e", 1.0},
                                   {"1e+", 1.0},
                                   {"INFINITY", INFINITY},
                                   {"-Inf", -INFINITY},
                                   {".", std::nullopt},
                                   {"", std::nullopt},
                                   {"e5", std::nullopt},
                                   {"1e999", INFINITY}};
    for (const auto & c : cases)
        EXPECT_EQ(parse_real_number_prefix(c.text), c.expected) << c.text;
    EXPECT_TRUE(std::isnan(*parse_real_number_prefix("NaN")));
}

// ---- fetching against the test cluster ------------------------------

struct lookup_cluster
{
    test_node::cluster nodes;
    test_node::connected_handle handle;
    prerequest prepared;

    explicit lookup_cluster(std::size_t count = 3, std::int64_t timeout_ms = 10'000)
        : nodes{{.nodes = count}}, handle{nodes, timeout_ms}
    {
        EXPECT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
    }

    void text(const std::string & entry, const std::string & value)
    {
        ASSERT_EQ(client::string_put(*handle, {compute_alias_id(entry), entry.c_str()},
                                     {value.data(), value.size()}, yvo::timespec{})
                      .code,
                  yvo_e_ok);
    }

    std::pair<yvo_error_t, std::shared_ptr<timestamped_column>> run(const timestamped_column & key,
                                                                    column_type type = no_column_type)
    {
        return apply_lookup(trace, lookup{type}, *handle, prepared.token, key);
    }

    // The entry reads the nodes received, in all.
    std::size_t reads() const
    {
        std::size_t count = 0;
        for (const auto & request : nodes.requests())
            for (const auto & item : request.carried)
                count += item.message == protocol::common::get::number;
        return count;
    }

    error_trace trace;
};

std::vector<std::string> texts_of(const timestamped_column & column)
{
    std::vector<std::string> out;
    for (const auto & value : std::get<storage<shared_buffer>>(column.storage).values)
        out.push_back(lookup_key_text(value));
    return out;
}

TEST(lookup, each_distinct_key_is_read_once)
{
    lookup_cluster c;
    c.text("a", "first");
    c.text("b", "second");
    const auto key = string_column({"a", "b", "a", ""});
    const alias_col_index index{*key};
    EXPECT_EQ(index.aliases.size(), 2u);
    EXPECT_EQ(std::vector<std::size_t>(index.rows.begin(), index.rows.end()),
              (std::vector<std::size_t>{0, 1, 0, alias_col_index::empty_index}));

    const std::size_t before = c.reads();
    const auto [code, column] = c.run(*key);
    ASSERT_EQ(code, yvo_e_ok);
    EXPECT_EQ(c.reads() - before, 2u);
    EXPECT_EQ(column->value_type, yvo_query_result_string);
    EXPECT_EQ(texts_of(*column), (std::vector<std::string>{"first", "second", "first", ""}));
}

TEST(lookup, keys_of_every_kind_name_their_entries)
{
    lookup_cluster c;
    c.text("-9223372036854775808", "min");
    c.text("0.5", "half");
    c.text("nan", "not a number");
    c.text("10.5", "time");
    const auto run = [&c](std::shared_ptr<timestamped_column> key) { return texts_of(*c.run(*key).second); };
    EXPECT_EQ(run(column_of<std::int64_t>(yvo_query_result_int64, {null_int64})),
              (std::vector<std::string>{"min"}));
    EXPECT_EQ(run(column_of<double>(yvo_query_result_double, {0.5, std::nan("")})),
              (std::vector<std::string>{"half", "not a number"}));
    EXPECT_EQ(run(column_of<yvo::timespec>(yvo_query_result_timestamp, {yvo::timespec{10, 5}})),
              (std::vector<std::string>{"time"}));
}

TEST(lookup, refusals)
{
    lookup_cluster c;
    const std::size_t before = c.nodes.requests().size();
    // No rows: an empty string column, whatever the type asked.
    const auto [empty_code, empty] = c.run(timestamped_column{yvo_query_result_string}, column_type::int64);
    EXPECT_EQ(empty_code, yvo_e_ok);
    EXPECT_EQ(empty->value_type, yvo_query_result_string);
    EXPECT_EQ(empty->size(), 0u);
    // No key text at all.
    EXPECT_EQ(c.run(*string_column({"", ""})).first, yvo_e_invalid_argument);
    EXPECT_EQ(c.run(timestamped_column{yvo_query_result_array_double}).first, yvo_e_ok);
    const auto arrays = std::make_shared<timestamped_column>(yvo_query_result_array_double);
    std::get<storage<result_array<double>>>(arrays->storage).push_back({}, nullptr);
    EXPECT_EQ(c.run(*arrays).first, yvo_e_invalid_argument);
    // A ring snapshot that routes nothing: nothing is sent.
    c.prepared.token.ring = {};
    EXPECT_EQ(c.run(*string_column({"a"})).first, yvo_e_unstable_cluster);
    EXPECT_EQ(c.nodes.requests().size(), before);
}

TEST(lookup, scalar_entries_and_user_properties_travel)
{
    lookup_cluster c;
    ASSERT_EQ(client::double_put(*c.handle, {compute_alias_id("d"), "d"}, 2.5, yvo::timespec{}).code,
              yvo_e_ok);
    ASSERT_EQ(
        client::timestamp_put(*c.handle, {compute_alias_id("t"), "t"}, yvo::timespec{-3, 7}, yvo::timespec{})
            .code,
        yvo_e_ok);
    ASSERT_EQ(client::int64_put(*c.handle, {compute_alias_id("i"), "i"}, -7, yvo::timespec{}).code, yvo_e_ok);
    c.handle->properties().set_enabled(true);
    ASSERT_EQ(c.handle->properties().update_property("team", "quants"), yvo_e_ok);

    const auto key = string_column({"d", "t", "i"});
    const auto [code, column] = c.run(*key, column_type::string);
    ASSERT_EQ(code, yvo_e_ok);
    EXPECT_EQ(texts_of(*column), (std::vector<std::string>{"2.5", "-3.7", "-7"}));
    const auto [time_code, times] = c.run(*string_column({"t"}), column_type::timestamp);
    EXPECT_EQ(std::get<storage<yvo::timespec>>(times->storage).values[0], (yvo::timespec{-3, 7}));

    std::size_t with_properties = 0;
    for (const auto & request : c.nodes.requests())
        for (const auto & item : request.carried)
            if (item.message == protocol::common::get::number) {
                EXPECT_NE(item.carrier_type & 0x40, 0);
                EXPECT_EQ(item.properties.at("team"), "quants");
                ++with_properties;
            }
    EXPECT_EQ(with_properties, 4u);
}

TEST(lookup, a_node_past_the_time_out_fails_the_lookup)
{
    lookup_cluster c{3, 1000};
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back("key" + std::to_string(i));
    std::vector<const char *> keys;
    for (const auto & name : names)
        keys.push_back(name.c_str());
    c.nodes.set_fault(1, test_node::fault::delay, 1, std::chrono::milliseconds{2500});
    // The connection's own time-out and the run's wait end together: both
    // report the time-out of the node that did not answer.
    const auto [code, column] = c.run(*string_column(keys));
    EXPECT_EQ(code, yvo_e_timeout) << std::hex << code;
    EXPECT_EQ(column, nullptr);
}

TEST(table_lookups, one_batch_for_every_table_and_matched_by_key_and_type)
{
    lookup_cluster c;
    c.text("x", "ex");
    c.text("y", "why");
    std::list<client_function> items;
    const expression key = reserved::identifier::table;
    items.emplace_back(make_unary(lookup{column_type::string}, key), "", "lookup($table, STRING)");
    items.emplace_back(
        make_binary(plus{}, expression{std::int64_t{1}}, make_unary(lookup{column_type::blob}, key)), "",
        "1 + lookup($table, BLOB)");
    items.emplace_back(make_unary(lookup{column_type::string}, expression{identifier{"k"}}), "", "lookup(k)");
    intermediate_results results;
    results.client_functions = &items;

    std::size_t evaluated = 0;
    const auto evaluate = [&](const expression & e) -> expression_outcome {
        ++evaluated;
        EXPECT_EQ(e.print(), "$table");
        return std::vector<table_column_result>{{make_alias("t1"), string_column({"x"})},
                                                {make_alias("t2"), string_column({"y", "z"})},
                                                {make_alias("t3"), string_column({"x"})},
                                                {make_alias("t1"), string_column({"y"})},
                                                {make_alias("t4"), string_column({})}};
    };
    const std::size_t before = c.reads();
    ASSERT_EQ(apply_table_lookups(results, *c.handle, c.prepared.token, evaluate), yvo_e_ok);
    EXPECT_EQ(evaluated, 2u); // the LOOKUP of a column is left to the executor
    EXPECT_EQ(c.reads() - before, 4u);
    ASSERT_EQ(results.table_lookups.size(), 2u);

    const auto value = [&](const char * table, column_type type) {
        return evaluate_table_lookup(key, type, table, results.table_lookups);
    };
    const auto t1 = value("t1", column_type::string);
    ASSERT_TRUE(t1);
    EXPECT_EQ(text_of(*t1), "ex"); // the first t1 keeps its row
    EXPECT_EQ(text_of(*value("t2", column_type::string)), "why");
    EXPECT_EQ(value("t2", column_type::blob)->type, yvo_query_result_blob);
    EXPECT_EQ(value("t4", column_type::string)->type, yvo_query_result_none);
    EXPECT_EQ(value("t9", column_type::string)->type, yvo_query_result_none);
    EXPECT_FALSE(value("t1", column_type::int64));
    EXPECT_FALSE(
        evaluate_table_lookup(expression{identifier{"k"}}, column_type::string, "t1", results.table_lookups));
    EXPECT_TRUE(is_table_function(expression{std::string{"literal"}}));
    EXPECT_FALSE(is_table_function(expression{identifier{"k"}}));
}

} // namespace YVO_FILE_ID
