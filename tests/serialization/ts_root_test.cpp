#include "log_capture.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "wire_bytes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::test {
namespace YVO_FILE_ID {

using kernel::column_type;
using kernel::ts_root;
using schema_codec = serialization::versioned_codec<ts_root>;
using serialization::error;

const bytes marker{0xA7, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};

bytes header(std::uint16_t version)
{
    return concat({marker, {static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8)}});
}

// opaque 5, shard size 60 000 ms.
const bytes leading{0x05, 0xE0, 0xD4, 0x03};
// One double column "px", index 0, no symbol table.
const bytes px_column{0x01, 0x02, 0x70, 0x78, 0x00, 0x00, 0x00};
const bytes px_legacy_column{0x01, 0x02, 0x70, 0x78, 0x00, 0x00};

std::string_view text(boost::asio::const_buffer range)
{
    return {static_cast<const char *>(range.data()), range.size()};
}

// Decoded names point into the wire bytes: callers keep them alive while
// they read the record.
boost::system::error_code decode(const bytes & wire, ts_root & root, std::size_t * consumed = nullptr)
{
    auto view = view_of(wire);
    const auto ec = schema_codec::decode(view, root);
    if (consumed != nullptr) *consumed = wire.size() - view.size();
    return ec;
}

// The records about a missing version header, among the logger's own.
std::vector<std::string> marker_records(log_capture & capture)
{
    std::vector<std::string> found;
    for (const auto & message : capture.messages()) {
        if (message.starts_with("can't deserialize version number")) found.push_back(message);
    }
    return found;
}

void expect_px_record(const ts_root & root)
{
    EXPECT_EQ(root.opaque_value, 5u);
    EXPECT_EQ(root.shard_size.count(), 60'000);
    EXPECT_EQ(root.ttl.count(), 0);
    ASSERT_EQ(root.columns.size(), 1u);
    EXPECT_EQ(text(root.columns[0].name), "px");
    EXPECT_EQ(root.columns[0].type, column_type::double_);
    EXPECT_EQ(root.columns[0].index, 0u);
    EXPECT_EQ(root.columns[0].symtable.size(), 0u);
    EXPECT_FALSE(root.aggregated.has_value());
    EXPECT_EQ(root.table_flags, 1u);
}

// A record that any decoder must leave alone when it fails.
ts_root sentinel()
{
    ts_root root;
    root.opaque_value = 77;
    root.ttl = std::chrono::seconds{9};
    root.table_flags = 0x40;
    return root;
}

void expect_sentinel(const ts_root & root)
{
    EXPECT_EQ(root.opaque_value, 77u);
    EXPECT_EQ(root.ttl.count(), 9);
    EXPECT_TRUE(root.columns.empty());
    EXPECT_EQ(root.table_flags, 0x40u);
}

TEST(ts_root_codec, version_3_record)
{
    const bytes wire = concat({header(3), leading, {0x00}, px_column, {0x04}, {0x01}});
    ts_root root;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode(wire, root, &consumed));
    expect_px_record(root);
    EXPECT_EQ(consumed, wire.size());
    // The names are views into the received bytes.
    EXPECT_EQ(root.columns[0].name.data(), wire.data() + 12 + 4 + 1 + 2);
}

TEST(ts_root_codec, version_1_record_without_ttl_presence_and_flags)
{
    const bytes wire = concat({header(1), leading, px_column});
    ts_root root;
    ASSERT_FALSE(decode(wire, root));
    expect_px_record(root);
}

TEST(ts_root_codec, version_above_3_is_unsupported_and_decodes_nothing)
{
    ts_root root = sentinel();
    std::size_t consumed = 1;
    EXPECT_EQ(decode(concat({header(4), leading, px_column}), root, &consumed), error::unsupported);
    expect_sentinel(root);
    EXPECT_EQ(consumed, 0u);
}

TEST(ts_root_codec, record_without_header_is_version_0_and_logged)
{
    log_capture capture;
    const bytes wire = concat({leading, px_legacy_column});
    ts_root root;
    ASSERT_FALSE(decode(wire, root));
    expect_px_record(root);
    EXPECT_THAT(marker_records(capture),
                ::testing::ElementsAre("can't deserialize version number, invalid marker expected "
                                       "18446744073709551143 got 5"));
}

TEST(ts_root_codec, version_0_behind_a_header_reads_the_same)
{
    log_capture capture;
    const bytes wire = concat({header(0), leading, px_legacy_column});
    ts_root root;
    ASSERT_FALSE(decode(wire, root));
    expect_px_record(root);
    EXPECT_THAT(marker_records(capture), ::testing::IsEmpty());
}

TEST(ts_root_codec, symbol_column_exists_from_version_1_on)
{
    const bytes symbol_column{0x01, 0x01, 0x73, 0x05, 0x03, 0x02, 0x74, 0x31};
    const bytes wire = concat({header(1), leading, symbol_column});
    ts_root root;
    ASSERT_FALSE(decode(wire, root));
    ASSERT_EQ(root.columns.size(), 1u);
    EXPECT_EQ(root.columns[0].type, column_type::symbol);
    EXPECT_EQ(root.columns[0].index, 3u);
    EXPECT_EQ(text(root.columns[0].symtable), "t1");

    const bytes legacy_symbol{0x01, 0x01, 0x73, 0x05, 0x03};
    root = sentinel();
    try {
        (void)decode(concat({header(0), leading, legacy_symbol}), root);
        FAIL() << "a legacy symbol column must be refused";
    } catch (const std::runtime_error & refused) {
        EXPECT_STREQ(refused.what(), "Got symbol column type in legacy type (before they existed)");
    }
    expect_sentinel(root);
}

TEST(ts_root_codec, column_types_pass_through_unchanged)
{
    const bytes odd_column{0x01, 0x01, 0x71, 0x09, 0x00, 0x00};
    ts_root root;
    ASSERT_FALSE(decode(concat({header(1), leading, odd_column}), root));
    EXPECT_EQ(static_cast<int>(root.columns[0].type), 9);
    EXPECT_EQ(kernel::column_type_name(root.columns[0].type), "unknown");
    EXPECT_EQ(kernel::column_type_name(column_type::timestamp), "timestamp");
}

// sample size 10, watermark 30 s, durations {1 ns, -1 ns}, windows of 10
// rows every 5 rows, partitioned by symbol column "s" (index 1, table "sym"),
// one output column "avg" (double, index 2) filled by aggregation 7, index 2.
const bytes definition = concat({{0x0A, 0x1E, 0x02},
                                 fixed(std::int64_t{1}),
                                 fixed(std::int64_t{-1}),
                                 {0x00, 0x0A, 0x00, 0x05},
                                 {0x01, 0x01, 0x73, 0x05, 0x01, 0x03, 0x73, 0x79, 0x6D},
                                 {0x01, 0x03, 0x61, 0x76, 0x67, 0x00, 0x02, 0x00, 0x07, 0x02}});

bytes version_2(const bytes & presence_and_definition)
{
    return concat({header(2), leading, {0x3C}, px_column, presence_and_definition});
}

TEST(ts_root_codec, version_2_with_definition)
{
    const bytes wire = version_2(concat({{0x80}, definition}));
    ts_root root;
    ASSERT_FALSE(decode(wire, root));
    EXPECT_EQ(root.ttl.count(), 60);
    EXPECT_EQ(root.table_flags, 2u);
    ASSERT_TRUE(root.aggregated.has_value());
    const auto & d = *root.aggregated;
    EXPECT_EQ(d.sample_size, 10u);
    EXPECT_EQ(d.watermark.count(), 30);
    ASSERT_EQ(d.durations.size(), 2u);
    EXPECT_EQ(d.durations[0].count(), 1);
    EXPECT_EQ(d.durations[1].count(), -1);
    EXPECT_EQ(d.window_size, kernel::window_extent{std::uint64_t{10}});
    EXPECT_EQ(d.hop_size, kernel::window_extent{std::uint64_t{5}});
    ASSERT_EQ(d.partition_columns.size(), 1u);
    EXPECT_EQ(text(d.partition_columns[0].name), "s");
    EXPECT_EQ(text(d.partition_columns[0].symtable), "sym");
    ASSERT_EQ(d.columns.size(), 1u);
    EXPECT_EQ(text(d.columns[0].column.name), "avg");
    EXPECT_EQ(d.columns[0].column.index, 2u);
    EXPECT_EQ(d.columns[0].aggregation, 7u);
    EXPECT_EQ(d.columns[0].index, 2u);
}

TEST(ts_root_codec, version_2_without_definition)
{
    ts_root root;
    root.aggregated.emplace();
    ASSERT_FALSE(decode(version_2({0x04}), root));
    EXPECT_FALSE(root.aggregated.has_value());
    EXPECT_EQ(root.table_flags, 1u);
}

TEST(ts_root_codec, version_3_flags_are_taken_as_sent)
{
    ts_root root;
    ASSERT_FALSE(
        decode(concat({header(3), leading, {0x00}, px_column, {0x80}, definition, {0x83, 0x01}}), root));
    EXPECT_TRUE(root.aggregated.has_value());
    EXPECT_EQ(root.table_flags, 0x83u);
}

TEST(ts_root_codec, duration_extents)
{
    bytes with_durations = definition;
    // window and hop: 0 years, 1 month, 2 days, 3 s, 4 ns.
    const bytes extents{0x01, 0x00, 0x01, 0x02, 0x03, 0x04, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04};
    with_durations.erase(with_durations.begin() + 19, with_durations.begin() + 23);
    with_durations.insert(with_durations.begin() + 19, extents.begin(), extents.end());
    ts_root root;
    ASSERT_FALSE(decode(version_2(concat({{0x80}, with_durations})), root));
    const time::duration expected{0, 1, 2, 3, 4};
    EXPECT_EQ(root.aggregated->window_size, kernel::window_extent{expected});
    EXPECT_EQ(root.aggregated->hop_size, kernel::window_extent{expected});
}

TEST(ts_root_codec, undefined_extent_alternative)
{
    log_capture capture;
    bytes damaged = definition;
    damaged[19] = 0x02;
    ts_root root = sentinel();
    EXPECT_EQ(decode(version_2(concat({{0x80}, damaged})), root), error::inconsistent_result);
    expect_sentinel(root);
    EXPECT_THAT(capture.messages(), ::testing::Contains("cannot deserialize variant: index 2 is undefined"));
}

TEST(ts_root_codec, damaged_records_fail_and_leave_the_record)
{
    struct damaged_case
    {
        const char * what;
        bytes wire;
        error expected;
    };
    const damaged_case cases[] = {
        {"presence byte 0x01", version_2({0x01}), error::unexpected_byte},
        {"no presence byte", version_2({}), error::truncated_input},
        {"31 columns in 3 bytes", concat({header(1), leading, {0x1F, 0x01, 0x70, 0x00}}),
         error::truncated_input},
        {"huge column count", concat({header(3), leading, {0x00}, varint(~0ull >> 1), px_column}),
         error::truncated_input},
        {"more durations than bytes", version_2(concat({{0x80, 0x0A, 0x1E, 0x03}, fixed(std::int64_t{1})})),
         error::truncated_input},
        {"huge partition count",
         version_2(concat({{0x80, 0x0A, 0x1E, 0x00, 0x00, 0x01, 0x00, 0x01}, varint(1000)})),
         error::truncated_input},
        {"version 3 without flags", concat({header(3), leading, {0x00}, px_column, {0x04}}),
         error::truncated_input},
        {"name longer than the record", concat({header(1), leading, {0x01, 0x09, 0x70}}),
         error::truncated_input},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        ts_root root = sentinel();
        EXPECT_EQ(decode(c.wire, root), c.expected);
        expect_sentinel(root);
    }
}

TEST(ts_root_codec, every_cut_of_a_record_is_truncated_input)
{
    const bytes wire = concat({header(3), leading, {0x3C}, px_column, {0x80}, definition, {0x02}});
    for (std::size_t length = 0; length < wire.size(); ++length) {
        SCOPED_TRACE(length);
        ts_root root = sentinel();
        EXPECT_EQ(decode(bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(length)), root),
                  error::truncated_input);
        expect_sentinel(root);
    }
}

TEST(ts_root_codec, bytes_after_the_record_are_left_unread)
{
    const bytes record = concat({header(3), leading, {0x00}, px_column, {0x04}, {0x01}});
    const bytes wire = concat({record, {0xFF, 0xFF, 0x00}});
    ts_root root;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode(wire, root, &consumed));
    expect_px_record(root);
    EXPECT_EQ(consumed, record.size());
}

TEST(ts_root_codec, readers_by_version)
{
    const bytes body = concat({leading, {0x3C}, px_column, {0x04}});
    auto view = view_of(body);
    ts_root root;
    ASSERT_FALSE(schema_codec::deserialization_vtable[2](view, root));
    EXPECT_EQ(root.ttl.count(), 60);
    EXPECT_TRUE(view.empty());
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
