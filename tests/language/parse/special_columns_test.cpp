#include "language/parse/reserved.hpp"
#include "language/parse/special_columns.hpp"

#include <gtest/gtest.h>

namespace yvo::query {
namespace YVO_FILE_ID {

TEST(special_columns, have_fixed_types)
{
    using kernel::column_type;
    const std::pair<std::string_view, int> cases[] = {
        {"shard size", 2}, {"price", 0},      {"$timestamp", 3}, {"user name", 4}, {"$multitables", 4},
        {"Shard Size", 6}, {"shard_size", 6}, {"$rowid", 6},     {"", 6},          {"side", 4},
    };
    for (const auto & [name, type] : cases)
        EXPECT_EQ(static_cast<int>(get_special_column_type(name)), type) << name;
}

TEST(reserved_names, are_lower_case_dollar_words)
{
    EXPECT_EQ(reserved::identifier::timestamp.name, "$timestamp");
    EXPECT_TRUE(reserved::identifier::table.qualifier_id.is_null());
    EXPECT_EQ(reserved::table::multitables.name, "$multitables");
    EXPECT_EQ(reserved::table::multitables.id, compute_alias_id("$multitables"));
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
