#include "records/tables/ts_root.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace YVO_FILE_ID {

using namespace yvo::kernel;

// Either low bit gives a "$timestamp" index; the bits above them (the
// "no $timestamp" bit and the cluster's own) never do.
TEST(table_flags, a_timestamp_index_is_either_low_bit)
{
    const struct
    {
        std::uint64_t flags;
        bool indexed;
    } cases[] = {
        {0, false},
        {ts_table_flag_plain, true},
        {ts_table_flag_aggregated, true},
        {ts_table_flag_plain | ts_table_flag_aggregated, true},
        {ts_table_flag_no_timestamp, false},
        {ts_table_flag_no_timestamp | ts_table_flag_plain, true},
        {0xFFFF'FFFF'FFFF'FFFCull, false},
        {0xFFFF'FFFF'FFFF'FFFEull, true},
    };
    for (const auto & c : cases)
        EXPECT_EQ(has_timestamp_index(c.flags), c.indexed) << c.flags;
    static_assert(has_timestamp_index(ts_table_flag_plain));
}

} // namespace YVO_FILE_ID
