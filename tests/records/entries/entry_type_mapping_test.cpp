#include "records/entries/entry_type_mapping.hpp"

#include <gtest/gtest.h>

#include <map>

namespace YVO_FILE_ID {

using yvo::client::map_entry_type;
using yvo::kernel::entry_type;

TEST(map_entry_type, cluster_to_flat_for_every_byte)
{
    const std::map<int, int> expected = {
        {0, 0},   {1, 1},   {2, 2},   {4, 2},   {5, 3},   {7, 3},   {8, 4},   {9, 4},
        {10, 10}, {11, 11}, {12, 12}, {17, 5},  {18, 6},  {20, 20}, {21, 21}, {22, 22},
        {23, 23}, {24, 24}, {30, 30}, {31, 31}, {32, 32}, {33, 33}, {34, 34}, {50, 50},
    };
    for (int value = 0; value < 256; ++value) {
        const auto found = expected.find(value);
        const int mapped = found == expected.end() ? -1 : found->second;
        EXPECT_EQ(map_entry_type(static_cast<entry_type>(value)), mapped) << value;
    }
}

TEST(map_entry_type, flat_to_cluster)
{
    const std::map<int, int> expected = {
        {0, 0},   {1, 1},   {2, 2},   {3, 5},   {4, 8},   {5, 17},  {6, 18},
        {10, 10}, {11, 11}, {12, 12}, {20, 20}, {21, 21}, {22, 22}, {23, 23},
        {24, 24}, {30, 30}, {31, 31}, {32, 32}, {33, 33}, {34, 34}, {50, 50},
    };
    for (int value = -3; value < 300; ++value) {
        const auto found = expected.find(value);
        const int mapped = found == expected.end() ? 255 : found->second;
        EXPECT_EQ(static_cast<int>(map_entry_type(static_cast<yvo_entry_type_t>(value))), mapped) << value;
    }
    EXPECT_EQ(map_entry_type(yvo_entry_uninitialized), entry_type::undefined);
}

} // namespace YVO_FILE_ID
