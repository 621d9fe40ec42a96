// The inputs of a table's select request: the RESTRICT TO restriction, the
// extra condition joined to WHERE, the columns read, and the carrier
// requests staged for every ring node with the policy's index.

#include "query/select/message_for_policy.hpp"
#include "query/select/select_policy.hpp"

#include "client/handle/perf_tracker.hpp"
#include "language/parse/reserved.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using namespace yvo::query::detail;

ast::table_info three_columns()
{
    ast::table_info info;
    info.columns["a"] = {kernel::column_type::double_, 1, std::nullopt};
    info.columns["b"] = {kernel::column_type::symbol, 2, std::string{"px"}};
    info.columns["c"] = {kernel::column_type::int64, 3, std::nullopt};
    info.shard_size = 3'600'000;
    info.flags = 1;
    return info;
}

conditional_expression column(const char * name)
{
    return identifier{name};
}

conditional_expression aggregate_of(const char * name)
{
    return make_condition(aggregation_op{aggregation_type::max}, column(name));
}

TEST(message_for_policy, restriction_of_a_table)
{
    const auto info = three_columns();
    const auto none = create_message_for_policy::make_restriction(info, {});
    EXPECT_EQ(none.type, kernel::restriction_type::none);
    EXPECT_EQ(none.column_type, 255u);
    EXPECT_EQ(none.column_index, 0u);
    EXPECT_FALSE(none.symbol_table.has_value());
    EXPECT_TRUE(none.columns.empty());

    restrict_to_clause clause;
    clause.restriction = kernel::restriction_type::last;
    clause.column = identifier{"b"};
    clause.by_columns = {identifier{"$timestamp"}, identifier{"c"}, identifier{"a"}, identifier{"c"}};
    const auto restricted = create_message_for_policy::make_restriction(info, clause);
    EXPECT_EQ(restricted.type, kernel::restriction_type::last);
    EXPECT_EQ(restricted.column_type, static_cast<std::uint8_t>(kernel::column_type::symbol));
    EXPECT_EQ(restricted.column_index, 2u);
    EXPECT_EQ(restricted.symbol_table, std::optional<std::string>{"px"});
    using entry = std::pair<kernel::ts_column_index, std::string>;
    EXPECT_THAT(restricted.columns, testing::ElementsAre(entry{1, "a"}, entry{3, "c"}));

    // A column the table lacks is refused, never read.
    clause.by_columns = {identifier{"zz"}};
    EXPECT_THROW(create_message_for_policy::make_restriction(info, clause), std::out_of_range);
    clause.column = identifier{"zz"};
    clause.by_columns.clear();
    EXPECT_THROW(create_message_for_policy::make_restriction(info, clause), std::out_of_range);
}

TEST(message_for_policy, extra_condition_joins_where)
{
    const conditional_expression yes{true};
    const auto where = make_condition(less{}, column("a"), 1.0);
    const auto extra = make_condition(greater{}, column("c"), std::int64_t{4});
    struct join_case
    {
        const char * what;
        conditional_expression where;
        conditional_expression extra;
        conditional_expression expected;
    };
    const std::vector<join_case> cases{
        {"extra true", where, yes, where},
        {"where true", yes, extra, extra},
        {"both", where, extra, make_condition(and_{}, where, extra)},
        {"aggregate below a NOT", where,
         make_condition(not_{}, make_condition(less{}, aggregate_of("a"), 2.0)), where},
        {"aggregate timestamp", where,
         make_condition(equal{}, make_condition(agg_timestamp{}, column("a")), column("c")), where},
    };
    for (const auto & c : cases)
        EXPECT_EQ(merge_extra_condition(clone(c.where), clone(c.extra)), c.expected) << c.what;
    EXPECT_FALSE(has_function(where));
    EXPECT_TRUE(has_function(make_condition(or_{}, where, aggregate_of("c"))));
}

struct one_table
{
    client::perf_tracker tracker;
    yvo::alias<> key = make_alias("t");
    table_info info{table_origin::from, make_alias("t"), three_columns()};

    one_table()
    {
        // c twice (two functions), a once, and $timestamp.
        info.native_functions[native_function{aggregation_type::none, identifier{"c"}}].column = {
            kernel::column_type::int64, 3, std::nullopt};
        info.native_functions[native_function{aggregation_type::none, identifier{"t", "c"}}].column = {
            kernel::column_type::int64, 3, std::nullopt};
        info.native_functions[native_function{aggregation_type::none, identifier{"a"}}].column = {
            kernel::column_type::double_, 1, std::nullopt};
        info.native_functions[native_function{aggregation_type::none, reserved::identifier::timestamp}]
            .column = {kernel::column_type::timestamp, 0, std::nullopt};
    }
};

TEST(message_for_policy, select_message_of_a_policy)
{
    one_table table;
    const select_policy policy{table.tracker, table.key, table.info, {}, {}, {}};
    EXPECT_EQ(policy.functions().size(), 3u);
    for (const auto & [index, function] : policy.functions()) {
        EXPECT_NE(function.column, reserved::identifier::timestamp);
        EXPECT_EQ(function.aggregation, aggregation_type::none);
    }

    const time::interval_list ranges{{{0, 0}, {10, 0}}};
    const auto where = make_condition(less{}, column("a"), 1.0);
    const auto extra = make_condition(greater{}, column("c"), std::int64_t{4});
    const auto message =
        policy.create_message(ranges, 15, ast::sort_order::desc, conditional_expression{true}, clone(where),
                              clone(extra), kernel::restriction{}, nullptr);
    EXPECT_EQ(std::string_view(static_cast<const char *>(message.table.data()), message.table.size()),
              std::string_view("t\0", 2));
    EXPECT_THAT(message.columns, testing::ElementsAre(1u, 3u));
    EXPECT_EQ(message.limit, 15u);
    EXPECT_EQ(message.order, ast::sort_order::desc);
    EXPECT_EQ(message.ranges, ranges);
    EXPECT_EQ(message.second_condition, make_condition(and_{}, where, extra));
    EXPECT_EQ(message.first_condition, conditional_expression{true});
    EXPECT_EQ(message.info.shard_size, 3'600'000u);
}

} // namespace YVO_FILE_ID
