#include "client/entries/entry_value_codec.hpp"
#include "client/support/log_capture.hpp"

#include "errors/serialization_error.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using yvo::client::decode_entry_value;
using yvo::client::entry_value;
using yvo::serialization::error;
using bytes = std::vector<std::uint8_t>;

yvo::slice slice_of(const bytes & wire)
{
    return {wire.data(), wire.data() + wire.size()};
}

TEST(entry_value_codec, every_alternative)
{
    entry_value value;
    ASSERT_FALSE(decode_entry_value(slice_of({0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), value));
    EXPECT_EQ(value.kind, entry_value::integer);
    EXPECT_EQ(value.integer_value, -2);

    const bytes text{0x02, 0x04, 0x02, 'a', 'b'};
    ASSERT_FALSE(decode_entry_value(slice_of(text), value));
    EXPECT_EQ(value.kind, entry_value::bytes);
    EXPECT_EQ(std::string_view(static_cast<const char *>(value.content.data()), value.content.size()), "ab");

    ASSERT_FALSE(decode_entry_value(slice_of({0x03, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), value));
    EXPECT_EQ(value.kind, entry_value::floating);
    EXPECT_EQ(value.double_value, 1.0);

    ASSERT_FALSE(decode_entry_value(slice_of({0x04, 0xAC, 0x02, 0x01}), value));
    EXPECT_EQ(value.kind, entry_value::timestamp);
    EXPECT_EQ(value.time_value, (yvo::timespec{300, 1}));

    ASSERT_FALSE(decode_entry_value(slice_of({0x00}), value));
    EXPECT_EQ(value.kind, entry_value::none);
}

TEST(entry_value_codec, undefined_index_is_logged_and_refused)
{
    yvo::client::test_support::log_capture capture;
    entry_value value;
    EXPECT_EQ(decode_entry_value(slice_of({0x05}), value), error::inconsistent_result);
    EXPECT_EQ(value.kind, entry_value::none);
    EXPECT_THAT(capture.messages(), ::testing::Contains("cannot deserialize variant: index 5 is undefined"));
}

TEST(entry_value_codec, short_input)
{
    for (const bytes & wire : {bytes{}, bytes{0x01, 1, 2, 3, 4, 5, 6, 7}, bytes{0x03, 0}, bytes{0x02}}) {
        entry_value value;
        EXPECT_EQ(decode_entry_value(slice_of(wire), value), error::truncated_input);
    }
}

} // namespace YVO_FILE_ID
