// The inputs a review found to cost seconds or gigabytes from a few bytes:
// each decodes, or fails cleanly, without any single allocation beyond what
// its bytes can hold. The largest allocation is measured over the whole
// process (sanitizer build only).
#include "payload_bytes.hpp"
#include "serialization/auth/acl_codec.hpp"
#include "serialization/kernel/entries_directory_codec.hpp"
#include "serialization/kernel/packaged_entry_codec.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "support/largest_allocation.hpp"
#include "support/lying_zstd.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace yvo::test {
namespace YVO_FILE_ID {

#define YVO_REQUIRE_HEAP_WATCH()                                                                             \
    if (!heap_watch::available()) GTEST_SKIP() << "the allocation hook needs the sanitizer build"

void leb128_into(bytes & wire, std::uint64_t value)
{
    for (; value >= 0x80; value >>= 7)
        wire.push_back(static_cast<std::uint8_t>(value | 0x80));
    wire.push_back(static_cast<std::uint8_t>(value));
}

// 160 000 entries in descending user order, 7 bytes each (a 3-byte user,
// two 2-byte privilege sets): 1.1 MB.
TEST(reviewed_inputs, long_access_control_list)
{
    YVO_REQUIRE_HEAP_WATCH();
    constexpr std::uint32_t entries = 160'000;
    bytes wire;
    leb128_into(wire, entries);
    for (std::uint32_t k = entries; k-- > 0;) {
        leb128_into(wire, 20'000 + k);
        leb128_into(wire, 254);
        leb128_into(wire, 300);
    }
    ASSERT_EQ(wire.size(), 3 + 7 * std::size_t{entries});

    auth::acl list;
    std::size_t largest = 0;
    {
        heap_watch watch;
        ASSERT_FALSE(decode_from(wire, list));
        largest = watch.largest();
    }
    ASSERT_EQ(list.entries().size(), entries);
    EXPECT_EQ(list.entries().begin()->first, 20'000u);
    EXPECT_EQ(list.entries().begin()->second, (auth::acl::entry_privileges{254, 300}));
    // The list itself is larger than 1 MiB; no allocation may exceed one
    // entry's memory for each 3 bytes (the shortest entry) of the input.
    const std::size_t entry_memory = sizeof(std::pair<auth::uid_t, auth::acl::entry_privileges>);
    EXPECT_LE(largest, wire.size() / 3 * entry_memory);

    // The same count over a few bytes is refused before anything is sized.
    bytes lying;
    leb128_into(lying, entries);
    lying.insert(lying.end(), wire.begin() + 3, wire.begin() + 3 + 70);
    auth::acl other;
    heap_watch watch;
    EXPECT_EQ(decode_from(lying, other), serialization::error::truncated_input);
    EXPECT_LT(watch.largest(), one_mebibyte);
}

// 170 000 records of 20 bytes (8-character names, descending), 3.4 MB.
TEST(reviewed_inputs, long_unordered_entries_directory)
{
    YVO_REQUIRE_HEAP_WATCH();
    constexpr int records = 170'000;
    bytes wire;
    leb128_into(wire, records);
    wire.insert(wire.end(), {1, 'd'});
    for (int k = records; k-- > 0;) {
        const std::string name = fmt::format("p{:07}", k);
        wire.push_back(static_cast<std::uint8_t>(name.size()));
        wire.insert(wire.end(), name.begin(), name.end());
        wire.insert(wire.end(), {1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 3});
    }
    wire.push_back(0);
    ASSERT_GT(wire.size(), 3'400'000u);

    kernel::entries_directory directory;
    std::size_t largest = 0;
    {
        heap_watch watch;
        ASSERT_FALSE(decode_from(wire, directory));
        largest = watch.largest();
    }
    ASSERT_EQ(directory.entries.size(), static_cast<std::size_t>(records));
    EXPECT_EQ(directory.entries.begin()->first.view().as_string_view(), "p0000000");
    // One record's memory for each 12 bytes (the shortest record) at most.
    const std::size_t record_memory = sizeof(kernel::entries_directory::record_list::value_type);
    EXPECT_LE(largest, wire.size() / 12 * record_memory);

    // A huge count over three records fails on the bytes, not on memory.
    bytes lying;
    leb128_into(lying, std::uint64_t{1} << 40);
    lying.insert(lying.end(), {1, 'd'});
    lying.insert(lying.end(), wire.end() - 1 - 3 * 20, wire.end() - 1);
    kernel::entries_directory other;
    heap_watch watch;
    EXPECT_EQ(decode_from(lying, other), serialization::error::truncated_input);
    EXPECT_LT(watch.largest(), one_mebibyte);
    EXPECT_EQ(other.entries.size(), 3u);
}

// The reviewed stored column as the values of a double column of a
// full-entry fetch reply's package.
TEST(reviewed_inputs, lying_zstd_frame_in_a_full_entry_reply)
{
    YVO_REQUIRE_HEAP_WATCH();
    for (const std::uint64_t count : {std::uint64_t{1} << 31, std::uint64_t{16} << 20}) {
        SCOPED_TRACE(count);
        const bytes wire = package_with_lying_column(count);
        kernel::entry result;
        result.trailing_value = 42;
        heap_watch watch;
        EXPECT_EQ(serialization::decode_package_entry(view_of(wire), result),
                  serialization::error::truncated_input);
        EXPECT_LT(watch.largest(), one_mebibyte);
        EXPECT_EQ(result.trailing_value, 42u);
    }
}

// A bulk reply announcing ten (nine) times more buckets (columns) than its
// 100 000 bytes can hold (a bucket or a column takes three bytes at least):
// the shortest buckets and columns decode until the bytes run out, and room
// is kept only for what the bytes could hold.
TEST(reviewed_inputs, bulk_reply_announcing_more_than_its_bytes_hold)
{
    YVO_REQUIRE_HEAP_WATCH();
    namespace reply = protocol::ts::bulk_reply;
    constexpr std::size_t filler = 100'000;
    bytes buckets;
    leb128_into(buckets, 10 * filler);
    buckets.insert(buckets.end(), filler, 0x00); // base time 0, no rows, no columns
    bytes columns{0x01, 0x00, 0x00};             // one bucket: base time 0, no rows
    leb128_into(columns, 9 * filler);
    for (std::size_t k = 0; k < filler / 3; ++k)
        columns.insert(columns.end(), {0x00, 0x02, 0x00}); // column 0: no int64 values
    const struct
    {
        const bytes & wire;
        std::size_t entry_memory;
    } cases[] = {{buckets, sizeof(reply::decoded_bucket)},
                 {columns, 2 * sizeof(std::pair<const std::int64_t, reply::decoded_values>)}};
    for (const auto & c : cases) {
        std::vector<reply::decoded_bucket> decoded;
        heap_watch watch;
        EXPECT_EQ(protocol::ts::decode_bulk_reader_reply({c.wire.data(), c.wire.size()}, decoded),
                  serialization::error::truncated_input);
        EXPECT_LE(watch.largest(), (c.wire.size() / 3 + 1) * c.entry_memory);
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
