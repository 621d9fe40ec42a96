#include "payload_bytes.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/kernel/data_key_codec.hpp"
#include "serialization/kernel/entries_directory_codec.hpp"
#include "serialization/kernel/keyed_value_maps.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::error;

std::string_view text(const buffer & bytes)
{
    return bytes.view().as_string_view();
}

bytes record(std::string_view part, std::uint8_t type = 7)
{
    return concat({byte_string(part), {type}, varint(1), fixed(std::int64_t{2}), varint(3)});
}

bytes directory_wire(std::string_view name, std::initializer_list<bytes> records, bytes pairs = varint(0))
{
    bytes out = concat({varint(records.size()), byte_string(name)});
    for (const auto & r : records)
        out = concat({out, r});
    return concat({out, pairs});
}

TEST(entries_directory, parts_of_a_plain_entry_live_in_dictionary_entries)
{
    kernel::entries_directory directory;
    ASSERT_FALSE(decode_from(directory_wire("tbl", {record("price")}), directory));
    ASSERT_EQ(directory.entries.size(), 1u);
    const auto & [key, info] = *directory.entries.begin();
    EXPECT_EQ(text(key), "price");
    EXPECT_EQ(text(info.alias), std::string_view("tbl.dic.price\0", 14));
    EXPECT_EQ(static_cast<int>(info.type), 7);
    EXPECT_EQ(info.info_a, 1u);
    EXPECT_EQ(info.info_b, 2u);
    EXPECT_EQ(info.info_c, 3u);

    using namespace std::string_view_literals;
    kernel::entries_directory terminated;
    ASSERT_FALSE(decode_from(directory_wire("tbl\0"sv, {record("price\0"sv)}), terminated));
    const auto & [terminated_key, terminated_info] = *terminated.entries.begin();
    EXPECT_EQ(text(terminated_key), "price\0"sv);
    EXPECT_EQ(text(terminated_info.alias), "tbl.dic.price\0"sv);
}

TEST(entries_directory, parts_of_a_bucket_live_in_column_buckets)
{
    const auto bucket = compute_ts_bucket_alias(slice{std::string_view{"t"}}, 0, slice{});
    const std::string name{bucket.name};
    kernel::entries_directory directory;
    ASSERT_FALSE(decode_from(directory_wire(name, {record("c")}), directory));
    const std::string expected = compute_ts_bucket_column_alias(name, "c");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(text(directory.entries.begin()->second.alias), expected + std::string(1, '\0'));
}

TEST(entries_directory, a_name_shaped_like_a_bucket_without_index_is_no_bucket)
{
    kernel::entries_directory directory;
    ASSERT_FALSE(decode_from(directory_wire("..ts.table.bkt.", {record("c")}), directory));
    EXPECT_EQ(text(directory.entries.begin()->second.alias), std::string_view("..ts.table.bkt..dic.c\0", 22));
}

TEST(entries_directory, records_end_sorted_and_first_wins)
{
    kernel::entries_directory directory;
    ASSERT_FALSE(
        decode_from(directory_wire("d", {record("b", 1), record("a", 2), record("b", 3)}), directory));
    ASSERT_EQ(directory.entries.size(), 2u);
    EXPECT_EQ(text(directory.entries.nth(0)->first), "a");
    EXPECT_EQ(text(directory.entries.nth(1)->first), "b");
    EXPECT_EQ(static_cast<int>(directory.entries.nth(1)->second.type), 1);
}

// Names in descending order, each twice with a different type, into a
// directory that already holds one of them: sorted, the first record of each
// name kept. Such a directory once took a sorted insert per record (tens of
// seconds at a few MB); it is now one stable sort.
TEST(entries_directory, long_unordered_directory_sorts_once_and_first_wins)
{
    constexpr int names = 60'000;
    const auto part = [](int k) { return fmt::format("p{:06}", k); };
    // Written byte by byte: count 120 000 (LEB128), name "d", then per record
    // its 7-byte name, type, info_a 1, info_b 2 (8 bytes), info_c 3; no pairs.
    bytes wire{0xC0, 0xA9, 0x07, 1, 'd'};
    for (std::uint8_t type : {1, 2})
        for (int k = names; k-- > 0;) {
            const std::string name = part(k);
            wire.push_back(static_cast<std::uint8_t>(name.size()));
            wire.insert(wire.end(), name.begin(), name.end());
            wire.insert(wire.end(), {type, 1, 2, 0, 0, 0, 0, 0, 0, 0, 3});
        }
    wire.push_back(0);
    kernel::entries_directory directory;
    kernel::entries_directory::record_list present;
    present.emplace_back(buffer{slice{std::string_view{"p000007"}}},
                         directory.describe(buffer{slice{std::string_view{"p000007"}}},
                                            kernel::underlying_data_type{9}, 0, 0, 0));
    directory.add_all(std::move(present));
    ASSERT_FALSE(decode_from(wire, directory));
    ASSERT_EQ(directory.entries.size(), static_cast<std::size_t>(names));
    int k = 0;
    for (const auto & [key, info] : directory.entries) {
        ASSERT_EQ(text(key), part(k));
        ASSERT_EQ(static_cast<int>(info.type), k == 7 ? 9 : 1) << k;
        ++k;
    }
}

TEST(entries_directory, records_before_a_failure_stay_sorted)
{
    const bytes wire =
        concat({varint(3), byte_string("d"), record("b", 1), record("a", 2), byte_string("c")});
    kernel::entries_directory directory;
    EXPECT_EQ(decode_from(wire, directory), error::truncated_input);
    ASSERT_EQ(directory.entries.size(), 2u);
    EXPECT_EQ(text(directory.entries.nth(0)->first), "a");
    EXPECT_EQ(text(directory.entries.nth(1)->first), "b");
}

TEST(entries_directory, pairs_keep_the_first_value)
{
    const bytes pairs =
        concat({varint(2), byte_string("k"), byte_string("one"), byte_string("k"), byte_string("two")});
    kernel::entries_directory directory;
    ASSERT_FALSE(decode_from(directory_wire("d", {}, pairs), directory));
    EXPECT_EQ(text(directory.name), "d");
    EXPECT_TRUE(directory.entries.empty());
    ASSERT_EQ(directory.name_map.size(), 1u);
    EXPECT_EQ(text(directory.name_map.begin()->second), "one");
}

TEST(entries_directory, missing_type_byte_fails_after_the_part_name)
{
    const bytes wire = concat({varint(1), byte_string("d"), byte_string("p")});
    kernel::entries_directory directory;
    std::size_t consumed = 0;
    EXPECT_EQ(decode_from(wire, directory, &consumed), error::truncated_input);
    EXPECT_EQ(consumed, wire.size());
}

TEST(entries_directory, huge_counts_fail_on_the_bytes_not_on_memory)
{
    kernel::entries_directory directory;
    EXPECT_EQ(decode_from(concat({varint(~0ull), byte_string("d"), record("p")}), directory),
              error::truncated_input);
    EXPECT_EQ(directory.entries.size(), 1u);
    kernel::entries_directory pairs;
    EXPECT_EQ(decode_from(concat({varint(0), byte_string("d"), varint(~0ull), {0, 0}}), pairs),
              error::truncated_input);
}

TEST(entries_directory, map_from_data_keys)
{
    const bytes key = concat({byte_string("k"), varint(1), varint(2), bytes(32, 0), varint(3)});
    const bytes wire = concat({varint(1), key, directory_wire("d", {record("p")})});
    kernel::data_key_map<kernel::entries_directory> directories;
    ASSERT_FALSE(decode_from(wire, directories));
    ASSERT_EQ(directories.size(), 1u);
    EXPECT_EQ(directories.begin()->second.entries.size(), 1u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
