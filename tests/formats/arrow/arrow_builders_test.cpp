#include "formats/arrow/builders.hpp"
#include "util/erase_at_indices.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::formats::arrow;

bool valid_at(const array_data & data, std::int64_t slot)
{
    if (data.validity.empty()) return true;
    return (data.validity[static_cast<std::size_t>(slot / 8)] >> (slot % 8)) & 1;
}

TEST(arrow_builders, the_bitmap_appears_with_the_first_null_and_grows_past_the_reservation)
{
    fixed_width_builder<std::int64_t> builder{"l"};
    builder.reserve(4);
    for (std::int64_t i = 0; i < 10; ++i)
        builder.append(i);
    builder.append_null();
    for (std::int64_t i = 0; i < 20; ++i)
        builder.append(i);
    builder.append_null();
    const auto data = builder.finish();
    EXPECT_EQ(data->length, 32);
    EXPECT_EQ(data->null_count, 2);
    for (std::int64_t slot = 0; slot < 32; ++slot)
        EXPECT_EQ(valid_at(*data, slot), slot != 10 && slot != 31) << slot;
    std::int64_t last = 0;
    std::memcpy(&last, data->values.data() + 30 * 8, 8);
    EXPECT_EQ(last, 19);

    fixed_width_builder<double> no_nulls{"g"};
    no_nulls.append(1.5);
    EXPECT_TRUE(no_nulls.finish()->validity.empty()) << "no bitmap without a null";
}

TEST(arrow_builders, bytes_and_lists_keep_their_offsets)
{
    list_builder lists{bytes_builder{"u"}};
    lists.append_list();
    lists.child().append("ab", 2);
    lists.child().append_null();
    lists.append_list();
    lists.append_list();
    lists.child().append("c", 1);
    const auto data = lists.finish();
    EXPECT_EQ(data->format, "+l");
    EXPECT_EQ(std::vector<std::int32_t>(data->offsets.begin(), data->offsets.end()),
              (std::vector<std::int32_t>{0, 2, 2, 3}));
    ASSERT_NE(data->child, nullptr);
    EXPECT_EQ(std::vector<std::int32_t>(data->child->offsets.begin(), data->child->offsets.end()),
              (std::vector<std::int32_t>{0, 2, 2, 3}));
    EXPECT_EQ(data->child->null_count, 1);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char *>(data->child->values.data()), data->child->values.size()),
        "abc");

    const auto empty = list_builder{fixed_width_builder<double>{"g"}}.finish();
    EXPECT_EQ(empty->length, 0);
    EXPECT_EQ(std::vector<std::int32_t>(empty->offsets.begin(), empty->offsets.end()),
              std::vector<std::int32_t>{0});
}

TEST(arrow_builders, more_bytes_than_32_bit_offsets_hold_is_a_capacity_error)
{
    bytes_builder builder{"z"};
    builder.append("x", 1);
    // The length is checked before a byte is read.
    const char * nowhere = "y";
    try {
        builder.append(nowhere, 2'147'483'646);
        ADD_FAILURE() << "2 GiB of bytes taken";
    } catch (const status_error & e) {
        EXPECT_EQ(e.code(), status_code::capacity_error);
        EXPECT_EQ(std::string{e.what()},
                  "Capacity error: array cannot contain more than 2147483646 bytes, have 2147483647");
    }
    EXPECT_EQ(builder.length(), 1);
}

TEST(erase_at_indices, removes_runs_and_keeps_the_order)
{
    const struct
    {
        std::vector<std::size_t> indices;
        std::size_t offset;
        std::vector<int> kept;
    } cases[] = {
        {{}, 0, {0, 1, 2, 3, 4, 5}},  {{1}, 0, {0, 2, 3, 4, 5}},   {{0, 1, 2}, 0, {3, 4, 5}},
        {{1, 1, 3, 4}, 0, {0, 2, 5}}, {{5}, 0, {0, 1, 2, 3, 4}},   {{3, 9}, 2, {0, 2, 3, 4, 5}},
        {{0, 5, 6}, 1, {0, 1, 2, 3}}, {{0, 1, 2, 3, 4, 5}, 0, {}},
    };
    for (const auto & c : cases) {
        std::vector<int> values{0, 1, 2, 3, 4, 5};
        yvo::algorithm::erase_at_indices(values, c.indices, c.offset);
        EXPECT_EQ(values, c.kept);
        std::deque<std::string> texts{"0", "1", "2", "3", "4", "5"};
        yvo::algorithm::erase_at_indices(texts, c.indices, c.offset);
        ASSERT_EQ(texts.size(), c.kept.size());
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(texts[i], std::to_string(c.kept[i]));
    }
}

} // namespace YVO_FILE_ID
