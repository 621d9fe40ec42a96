// The values of an UPDATE as a node takes them: a value computed from the
// row whose kind is not its column's is refused, before any stored row
// changes, rather than stored as NULL in every row; one of the column's
// kind (an int64 into a double column too) is computed row by row.

#include "node/answers/row_change_requests.hpp"
#include "node/tests/stored_rows.hpp"

#include "client/tables/update_where_message.hpp"
#include "language/parse/parse_where.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::test_node;
using hand_made::shard_builder;

query::conditional_expression value(const std::string & text)
{
    auto [parsed, expression, expectation] = query::parse_where("WHERE " + text);
    EXPECT_TRUE(parsed) << text << ": " << expectation;
    return expression;
}

// An update of table "u" (i INT64, d DOUBLE, s STRING, t TIMESTAMP) that
// sets the column of index `column` to `text`.
row_change_request update_of(std::uint64_t column, const std::string & text)
{
    row_change_request request;
    request.message = protocol::ts::update_where::number;
    request.table = "u";
    request.info.columns = {{"i", {kernel::column_type::int64, 0, std::nullopt}},
                            {"d", {kernel::column_type::double_, 1, std::nullopt}},
                            {"s", {kernel::column_type::string, 2, std::nullopt}},
                            {"t", {kernel::column_type::timestamp, 3, std::nullopt}}};
    request.assignments = {{column, value(text)}};
    return request;
}

TEST(update_assignments, a_value_of_another_kind_than_its_column_is_refused)
{
    const struct
    {
        std::uint64_t column;
        const char * text;
    } refused[] = {
        {0, "i * 1.5"}, {0, "2.5 * 2"}, {1, "s || 'x'"}, {2, "i + 1"},
        {3, "i + 1"},   {2, "d * 2"},   {0, "s || i"},
    };
    for (const auto & item : refused) {
        const auto cells = row_assignments(update_of(item.column, item.text));
        ASSERT_FALSE(cells) << item.text;
        EXPECT_EQ(cells.error(), yvo_e_incompatible_type) << item.text;
    }
}

TEST(update_assignments, a_value_of_its_columns_kind_is_computed_row_by_row)
{
    const stored_shard rows = shard_builder{"u", {0, 1}}
                                  .integers("i", {4, std::nullopt})
                                  .doubles("d", {1.5, 2.0})
                                  .texts("s", {"a", "b"})
                                  .build();
    const struct
    {
        std::uint64_t column;
        const char * text;
        std::vector<assigned_value> cells;
    } computed[] = {
        {0, "i * 2", {std::int64_t{8}, std::monostate{}}},
        // An int64 into a double column is a double.
        {1, "i + 1", {5.0, std::monostate{}}},
        {1, "d * 2", {3.0, 4.0}},
        {2, "s || i", {std::string{"a4"}, std::monostate{}}},
    };
    for (const auto & item : computed) {
        const auto cells = row_assignments(update_of(item.column, item.text));
        ASSERT_TRUE(cells) << item.text;
        ASSERT_EQ(cells->size(), 1u);
        ASSERT_TRUE(cells->front().computed) << item.text;
        for (std::size_t row = 0; row < rows.size(); ++row)
            EXPECT_EQ(cells->front().computed(rows, row), item.cells[row]) << item.text << ", row " << row;
    }
}

} // namespace YVO_FILE_ID
