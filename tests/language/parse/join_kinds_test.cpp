#include "language/parse/join_keywords.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace YVO_FILE_ID {

using yvo::query::join_type;

// LEFT, RIGHT, FULL and the join with time ranges are the ASOF joins; no
// join, the values no keyword gives (1 to 3) and values past the last kind
// are not.
TEST(join_kinds, the_asof_joins_are_the_four_named_kinds)
{
    const struct
    {
        join_type kind;
        bool asof;
    } cases[] = {
        {join_type::none, false},
        {join_type::left, true},
        {join_type::right, true},
        {join_type::full, true},
        {join_type::time_ranges, true},
        {static_cast<join_type>(1), false},
        {static_cast<join_type>(3), false},
        {static_cast<join_type>(8), false},
        {static_cast<join_type>(255), false},
    };
    for (const auto & c : cases)
        EXPECT_EQ(is_asof_join(c.kind), c.asof) << static_cast<int>(c.kind);
    static_assert(is_asof_join(join_type::full) && !is_asof_join(join_type::none));
}

} // namespace YVO_FILE_ID
