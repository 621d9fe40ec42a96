#include "payload_bytes.hpp"
#include "serialization/kernel/packaged_entry_codec.hpp"

#include <gtest/gtest.h>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::error;

constexpr std::size_t map_count = 16;

bytes identifier()
{
    bytes out(32);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i + 1);
    return out;
}

bytes empty_maps(std::size_t count = map_count)
{
    return bytes(count, 0x00);
}

bytes version_record()
{
    // size, aux byte, two all-zero uuids (35 bytes each), type, aux word
    return concat({varint(10), {3}, bytes(70, 0), {1}, varint(5)});
}

TEST(packaged_entry_codec, minimal_package)
{
    const bytes wire = concat({identifier(), {0x00}, {0x00}, {0x07}, {0x00}, empty_maps(), {0xAB, 0xCD}});
    kernel::packaged_entry package;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(wire, package, &consumed));
    EXPECT_EQ(consumed, wire.size() - 2);
    EXPECT_EQ(package.id.w0 & 0xFF, 1u);
    EXPECT_TRUE(package.content.empty());
    EXPECT_TRUE(package.versions.empty());
    EXPECT_EQ(package.trailing_value, 7u);
    EXPECT_TRUE(package.acl.empty());
    EXPECT_TRUE(package.window_objects.empty());
}

TEST(packaged_entry_codec, versions_and_content)
{
    const bytes wire = concat({identifier(),
                               byte_string("xyz"),
                               varint(2),
                               version_record(),
                               version_record(),
                               varint(300),
                               {0x00},
                               empty_maps()});
    kernel::packaged_entry package;
    ASSERT_FALSE(decode_from(wire, package));
    EXPECT_EQ(package.content.view().as_string_view(), "xyz");
    ASSERT_EQ(package.versions.size(), 2u);
    EXPECT_EQ(package.versions[1].size, 10u);
    EXPECT_EQ(package.trailing_value, 300u);
}

TEST(packaged_entry_codec, version_list_failures)
{
    kernel::packaged_entry package;
    std::size_t consumed = 0;
    EXPECT_EQ(decode_from(concat({identifier(), {0x00}, varint(1), {0x0A}}), package),
              error::truncated_input);
    EXPECT_EQ(decode_from(concat({identifier(), {0x00}, varint(40), bytes(3, 0)}), package, &consumed),
              error::truncated_input);
    EXPECT_EQ(consumed, 34u);
    EXPECT_TRUE(package.versions.empty());
}

TEST(packaged_entry_codec, a_failing_map_ends_the_decode)
{
    // The fourth map (timestamps) is cut short; later maps are not read.
    const bytes wire = concat({identifier(), {0x00}, {0x00}, {0x00}, {0x00}, empty_maps(3), varint(1)});
    kernel::packaged_entry package;
    EXPECT_EQ(decode_from(wire, package), error::truncated_input);
}

TEST(packaged_entry_codec, repeated_keys_keep_the_first_value)
{
    const bytes key = concat({byte_string("k"), varint(0), varint(0), bytes(32, 0), varint(0)});
    const bytes doubles = concat({varint(2), key, fixed(1.5), key, fixed(2.5)});
    const bytes wire =
        concat({identifier(), {0x00}, {0x00}, {0x00}, {0x00}, {0x00}, doubles, empty_maps(14)});
    kernel::packaged_entry package;
    ASSERT_FALSE(decode_from(wire, package));
    ASSERT_EQ(package.doubles.size(), 1u);
    EXPECT_EQ(package.doubles.begin()->second, 1.5);
}

TEST(packaged_entry_codec, entry_part_is_handed_over_only_on_success)
{
    kernel::entry result;
    result.trailing_value = 99;
    const bytes broken = concat({identifier(), byte_string("abc"), {0x00}, {0x07}, {0x00}, empty_maps(15)});
    EXPECT_EQ(serialization::decode_package_entry(view_of(broken), result), error::truncated_input);
    EXPECT_EQ(result.trailing_value, 99u);

    const bytes wire = concat({identifier(), byte_string("abc"), {0x00}, {0x07}, {0x00}, empty_maps()});
    ASSERT_FALSE(serialization::decode_package_entry(view_of(wire), result));
    EXPECT_EQ(result.trailing_value, 7u);
    EXPECT_EQ(result.content.view().as_string_view(), "abc");
    EXPECT_EQ(result.id.w0 & 0xFF, 1u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
