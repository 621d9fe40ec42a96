#include "records/entries/uid.hpp"
#include "serialization/kernel/entry_metadata_codec.hpp"

#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace YVO_FILE_ID {

using namespace yvo::test;
using yvo::kernel::entry_metadata;
using yvo::kernel::entry_type;
using yvo::kernel::version_metadata;
using yvo::serialization::codec;
using yvo::serialization::error;

std::string_view text_of(const yvo::buffer & buffer)
{
    return {reinterpret_cast<const char *>(buffer.data()), buffer.size()};
}

TEST(entry_metadata, decodes_a_minimal_record)
{
    const bytes wire = concat({{0x00, 0x00, 0x00},
                               {0x00, 0x00},
                               repeat(0x00, 32),
                               {0x00},
                               {0x00, 0x00},
                               repeat(0x00, 32),
                               {0x00},
                               {0x01, 0x00}});
    auto view = view_of(wire);
    entry_metadata metadata;
    ASSERT_FALSE(codec<entry_metadata>::decode(view, metadata));
    EXPECT_EQ(view.size(), 0u);
    EXPECT_TRUE(metadata.alias.empty());
    EXPECT_EQ(metadata.size, 0u);
    EXPECT_EQ(metadata.aux_byte, 0u);
    EXPECT_EQ(metadata.last_modification, yvo::uuid{});
    EXPECT_EQ(metadata.expiry, yvo::uuid{});
    EXPECT_EQ(metadata.type, entry_type::integer);
    EXPECT_EQ(metadata.aux_word, 0u);
}

TEST(entry_metadata, alias_keeps_its_terminating_zero)
{
    const bytes wire = concat({{0x05, 'a', 'b', 'c', 'd', 0x00},
                               {0x2A, 0x07},
                               {0x01, 0x02},
                               repeat(0x00, 32),
                               {0x03},
                               {0x04, 0x05},
                               repeat(0x11, 32),
                               {0x06},
                               {0x12, 0xAC, 0x02}});
    auto view = view_of(wire);
    entry_metadata metadata;
    ASSERT_FALSE(codec<entry_metadata>::decode(view, metadata));
    EXPECT_EQ(text_of(metadata.alias), std::string_view("abcd\0", 5));
    EXPECT_EQ(metadata.size, 42u);
    EXPECT_EQ(metadata.aux_byte, 7u);
    EXPECT_EQ(metadata.last_modification.time.tv_sec, 1);
    EXPECT_EQ(metadata.last_modification.time.tv_nsec, 2);
    EXPECT_EQ(metadata.last_modification.discriminator, 3u);
    EXPECT_EQ(metadata.expiry.time.tv_sec, 4);
    EXPECT_EQ(metadata.expiry.id.w3, 0x1111111111111111u);
    EXPECT_EQ(metadata.type, entry_type::ts);
    EXPECT_EQ(metadata.aux_word, 300u);
}

TEST(entry_metadata, decoding_stops_at_the_first_failing_field)
{
    const bytes wire{0x02, 'x', 0x00, 0x09};
    auto view = view_of(wire);
    entry_metadata metadata;
    metadata.clear();
    EXPECT_EQ(codec<entry_metadata>::decode(view, metadata), error::truncated_input);
    EXPECT_EQ(text_of(metadata.alias), std::string_view("x\0", 2));
    EXPECT_EQ(metadata.size, 9u);
    EXPECT_EQ(metadata.type, entry_type::undefined);
}

TEST(entry_metadata, alias_longer_than_the_input_allocates_nothing)
{
    // A length of 2^62 with three bytes behind it: refused before any copy.
    const bytes wire{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40, 'a', 'b', 'c'};
    auto view = view_of(wire);
    entry_metadata metadata;
    EXPECT_EQ(codec<entry_metadata>::decode(view, metadata), error::truncated_input);
    EXPECT_TRUE(metadata.alias.empty());
    EXPECT_EQ(metadata.type, entry_type::undefined);
}

TEST(entry_metadata, clear_restores_the_state_before_a_fetch)
{
    entry_metadata metadata;
    metadata.alias = yvo::buffer{yvo::slice{reinterpret_cast<const std::uint8_t *>("ab"), 2}};
    metadata.size = 5;
    metadata.type = entry_type::blob;
    metadata.aux_word = 9;
    metadata.clear();
    EXPECT_TRUE(metadata.alias.empty());
    EXPECT_EQ(metadata.size, 0u);
    EXPECT_EQ(metadata.type, entry_type::undefined);
    EXPECT_EQ(metadata.aux_word, 0u);
}

TEST(version_metadata, defaults_and_wire_order)
{
    const version_metadata fresh;
    EXPECT_EQ(fresh.aux_word, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.aux_byte, 3u);
    EXPECT_EQ(fresh.type, entry_type::undefined);

    const bytes wire = concat({{0x0A, 0x01},
                               {0x00, 0x00},
                               repeat(0x00, 32),
                               {0x00},
                               {0x00, 0x00},
                               repeat(0x00, 32),
                               {0x00},
                               {0x05, 0x07}});
    auto view = view_of(wire);
    version_metadata version;
    ASSERT_FALSE(codec<version_metadata>::decode(view, version));
    EXPECT_EQ(version.size, 10u);
    EXPECT_EQ(version.aux_byte, 1u);
    EXPECT_EQ(version.type, entry_type::tag);
    EXPECT_EQ(version.aux_word, 7u);
    EXPECT_EQ(encoded(version), wire);
}

TEST(uid, wire_form_and_cut_input)
{
    EXPECT_EQ(encoded(yvo::auth::uid_t{300}), (bytes{0xAC, 0x02}));
    const bytes wire{0xAC, 0x02};
    auto view = view_of(wire);
    yvo::auth::uid_t uid = 0;
    ASSERT_FALSE(codec<yvo::auth::uid_t>::decode(view, uid));
    EXPECT_EQ(uid, 300u);

    // Stored only when complete.
    const bytes cut{0xAC};
    view = view_of(cut);
    uid = 77;
    EXPECT_EQ(codec<yvo::auth::uid_t>::decode(view, uid), error::truncated_input);
    EXPECT_EQ(uid, 77u);
}

} // namespace YVO_FILE_ID
