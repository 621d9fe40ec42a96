// The columns an ASOF JOIN's select list names without a table: which are
// gathered per position and name, the refusal of mixed kinds, and the merge
// into one "$multitables" column with the select list rewritten.

#include "finalize_columns.hpp"

#include "language/parse/reserved.hpp"
#include "query/finalize/unqualified_merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yvo::query {
namespace YVO_FILE_ID {

using namespace test_support;

expression bare(const std::string & name)
{
    return identifier{name};
}

struct merge_statement : finalize_statement
{
    merge_statement()
    {
        add_table("a");
        add_table("b");
    }
};

TEST(unqualified_merge, references_are_gathered_per_position_and_name_in_table_order)
{
    merge_statement s;
    s.results.native_columns.emplace(key_of("b", "price"), double_at({{1, 2.0}}));
    s.results.native_columns.emplace(key_of("a", "price"), double_at({{1, 1.0}}));
    s.results.native_columns.emplace(key_of("a", "size"), int64_at({{1, 1}}));
    s.add_item(make_binary(plus{}, bare("price"), bare("price")), 0);
    s.add_item(bare("price"), 0);
    s.add_item(bare("size"), 2);
    s.add_item(bare("nowhere"), 2);
    s.add_item(bare("$timestamp"), 3);
    s.add_item(expression{identifier{"a", "price"}}, 4);

    const auto groups = get_columns_to_merge(s.results);
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 5u);
    const auto & price = groups->at(0).at("price");
    ASSERT_EQ(price.size(), 2u);
    EXPECT_EQ(price[0].first, key_of("a", "price"));
    EXPECT_EQ(price[1].first, key_of("b", "price"));
    EXPECT_EQ(price[1].second, s.results.native_columns.at(key_of("b", "price")));
    EXPECT_TRUE(groups->at(1).empty());
    EXPECT_EQ(groups->at(2).size(), 1u);
    EXPECT_EQ(groups->at(2).at("size").size(), 1u);
    EXPECT_TRUE(groups->at(3).empty());
    EXPECT_TRUE(groups->at(4).empty());
}

TEST(unqualified_merge, the_groups_are_sized_by_the_largest_position)
{
    merge_statement s;
    s.results.native_columns.emplace(key_of("a", "price"), double_at({{1, 1.0}}));
    s.add_item(bare("price"), 7);
    const auto groups = get_columns_to_merge(s.results);
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 8u);
    EXPECT_EQ(groups->at(7).at("price").size(), 1u);
}

TEST(unqualified_merge, columns_of_different_kinds_under_one_name_are_refused_untouched)
{
    const std::vector<std::pair<yvo_query_result_value_type_t, yvo_query_result_value_type_t>> kinds{
        {yvo_query_result_double, yvo_query_result_int64},
        {yvo_query_result_blob, yvo_query_result_string},
    };
    for (const auto & [first, second] : kinds) {
        merge_statement s;
        s.results.native_columns.emplace(key_of("a", "price"), std::make_shared<timestamped_column>(first));
        s.results.native_columns.emplace(key_of("b", "price"), std::make_shared<timestamped_column>(second));
        s.add_item(bare("price"), 0);
        s.add_item(bare("price"), 0);
        EXPECT_EQ(merge_unqualified_columns(s.results), yvo_e_invalid_query);
        ASSERT_EQ(s.results.errors.messages.size(), 1u);
        EXPECT_EQ(s.results.errors.messages[0], "ASOF JOIN with unqualified columns does not work with "
                                                "columns of different types (see 'price').");
        EXPECT_EQ(s.results.native_columns.size(), 2u);
        EXPECT_EQ(s.prepared.client_functions.size(), 2u);
        EXPECT_TRUE(
            std::get<identifier>(s.prepared.client_functions.front().expression.base()).qualifier.empty());
    }
}

TEST(unqualified_merge, a_merged_column_takes_every_row_in_time_order_and_the_list_reads_it)
{
    merge_statement s;
    const auto a_price = double_at({{1, 1.0}, {3, 3.0}, {5, 5.0}});
    const auto b_price = double_at({{-9, -9.0}, {3, 30.0}, {4, 40.0}});
    std::get<storage_of<double>>(b_price->storage).timestamps[0] = yvo::timespec::null();
    s.results.native_columns.emplace(key_of("a", "price"), a_price);
    s.results.native_columns.emplace(key_of("b", "price"), b_price);
    s.results.native_columns.emplace(key_of("a", "only_a"), int64_at({{1, 1}}));
    const expression shared = make_unary(negation{}, bare("price"));
    s.add_item(shared, 0);
    s.add_item(bare("price"), 0);
    s.add_item(bare("only_a"), 1);
    s.add_item(make_binary(plus{}, bare("price"), expression{identifier{"a", "only_a"}}), 2);
    s.add_item(expression{identifier{"b", "price"}}, 3);

    EXPECT_EQ(merge_unqualified_columns(s.results), yvo_e_ok);

    const auto merged_key =
        native_function{aggregation_type::none, identifier{reserved::table::multitables.name, "price"}};
    ASSERT_TRUE(s.results.native_columns.contains(merged_key));
    EXPECT_FALSE(s.results.native_columns.contains(key_of("a", "price")));
    EXPECT_FALSE(s.results.native_columns.contains(key_of("b", "price")));
    EXPECT_TRUE(s.results.native_columns.contains(key_of("a", "only_a")));
    const auto & merged = *s.results.native_columns.at(merged_key);
    EXPECT_EQ(merged.value_type, yvo_query_result_double);
    EXPECT_EQ(values_in<double>(merged), (std::vector<double>{-9.0, 1.0, 3.0, 30.0, 40.0, 5.0}));
    // The sources live on, unchanged.
    EXPECT_EQ(a_price->size(), 3u);

    ASSERT_EQ(s.prepared.client_functions.size(), 4u);
    auto item = s.prepared.client_functions.begin();
    const auto & negated = *get_unary<negation>(item->expression);
    EXPECT_EQ(std::get<identifier>(negated.operand.base()).qualifier, "$multitables");
    EXPECT_EQ(std::get<identifier>(negated.operand.base()).qualifier_id, reserved::table::multitables.id);
    // A tree shared with the item keeps its column as written.
    EXPECT_TRUE(std::get<identifier>(get_unary<negation>(shared)->operand.base()).qualifier.empty());
    ++item;
    EXPECT_EQ(item->column_index, 1u);
    EXPECT_TRUE(std::get<identifier>(item->expression.base()).qualifier.empty());
    ++item;
    EXPECT_EQ(item->column_index, 2u);
    const auto & sum = *get_binary<plus>(item->expression);
    EXPECT_EQ(std::get<identifier>(sum.lhs.base()).qualifier, "$multitables");
    // Only the group's columns move.
    EXPECT_EQ(std::get<identifier>(sum.rhs.base()).qualifier, "a");
    // A reference qualified with a source's table at a position without a
    // group of its own is left as written.
    ++item;
    EXPECT_EQ(std::get<identifier>(item->expression.base()).qualifier, "b");
}

TEST(unqualified_merge, empty_sources_still_merge)
{
    merge_statement s;
    s.results.native_columns.emplace(key_of("a", "s"),
                                     std::make_shared<timestamped_column>(yvo_query_result_string));
    s.results.native_columns.emplace(key_of("b", "s"),
                                     std::make_shared<timestamped_column>(yvo_query_result_string));
    s.add_item(bare("s"), 0);
    EXPECT_EQ(merge_unqualified_columns(s.results), yvo_e_ok);
    ASSERT_EQ(s.results.native_columns.size(), 1u);
    EXPECT_EQ(s.results.native_columns.begin()->second->size(), 0u);
    EXPECT_EQ(s.results.native_columns.begin()->first.column.qualifier, "$multitables");
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
