#include "log_capture.hpp"
#include "serialization/entry_value.hpp"
#include "wire_bytes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace yvo::test {
namespace {

using serialization::entry_value;
using serialization::error;

std::shared_ptr<const yvo::buffer> buffer_of(std::string_view text)
{
    auto out = std::make_shared<yvo::buffer>();
    out->resize(text.size());
    std::copy(text.begin(), text.end(), out->data());
    return out;
}

TEST(entry_value_codec, every_alternative_on_the_wire)
{
    EXPECT_EQ(encoded(entry_value{}), (bytes{0x00}));
    EXPECT_EQ(encoded(entry_value{std::int64_t{-2}}), concat({{0x01}, repeat(0xFE, 1), repeat(0xFF, 7)}));
    EXPECT_EQ(encoded(entry_value{std::shared_ptr<const yvo::buffer>{}}), (bytes{0x02, 0x80}));
    EXPECT_EQ(encoded(entry_value{buffer_of("ab")}), (bytes{0x02, 0x04, 0x02, 'a', 'b'}));
    EXPECT_EQ(encoded(entry_value{1.0}), concat({{0x03}, repeat(0, 6), {0xF0, 0x3F}}));
    EXPECT_EQ(encoded(entry_value{yvo::timespec{300, 1}}), (bytes{0x04, 0xAC, 0x02, 0x01}));
}

TEST(entry_value_codec, decodes_and_replaces_the_previous_alternative)
{
    entry_value value{std::int64_t{5}};
    ASSERT_FALSE(decode_from(bytes{0x02, 0x04, 0x02, 'a', 'b'}, value));
    const auto & held = std::get<std::shared_ptr<const yvo::buffer>>(value);
    ASSERT_TRUE(held);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char *>(held->data()), held->size()), "ab");

    ASSERT_FALSE(decode_from(bytes{0x04, 0xAC, 0x02, 0x01}, value));
    EXPECT_EQ(std::get<yvo::timespec>(value), (yvo::timespec{300, 1}));

    ASSERT_FALSE(decode_from(bytes{0x00}, value));
    EXPECT_EQ(value.index(), 0u);
}

TEST(entry_value_codec, undefined_index_is_logged_and_refused)
{
    log_capture capture;
    entry_value value{std::int64_t{5}};
    EXPECT_EQ(decode_from(bytes{0x05}, value), error::inconsistent_result);
    EXPECT_EQ(std::get<std::int64_t>(value), 5);
    EXPECT_THAT(capture.messages(), ::testing::Contains("cannot deserialize variant: index 5 is undefined"));
}

TEST(entry_value_codec, short_input)
{
    for (const bytes & wire : {bytes{}, bytes{0x01, 1, 2, 3, 4, 5, 6, 7}, bytes{0x03, 0}}) {
        entry_value value;
        EXPECT_EQ(decode_from(wire, value), error::truncated_input);
    }
}

} // namespace
} // namespace yvo::test
