// The record a snapshot's blob starts with: read back as written, and a blob
// cut short, of another shape or claiming more than it holds refused whole.

#include "query/finance/coinbase_snapshot_record.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::finance::coinbase;

snapshot_record sample()
{
    snapshot_record record;
    record.tables = "6:ob_buy 8:sequence;7:ob_sell 8:sequence;";
    record.events = {{1'700'000'000, 5}, {1'700'003'600, 999'999'999}};
    record.tallies = {{3, 12}, {2, static_cast<std::uint64_t>(-7)}};
    record.figures = {std::string{"\x01\0figures", 9}, ""};
    return record;
}

TEST(snapshot_record, reads_back_what_it_wrote)
{
    const std::uint8_t state[] = {9, 8, 7};
    const auto blob = encode_snapshot(sample(), {state, sizeof state});
    snapshot_record read;
    yvo::slice rest;
    ASSERT_TRUE(decode_snapshot({blob.data(), blob.size()}, read, rest));
    EXPECT_EQ(read.tables, sample().tables);
    EXPECT_EQ(read.events, sample().events);
    EXPECT_EQ(read.tallies, sample().tallies);
    EXPECT_EQ(read.figures, sample().figures);
    ASSERT_EQ(rest.size(), sizeof state);
    EXPECT_EQ(std::memcmp(rest.data(), state, sizeof state), 0);
}

TEST(snapshot_record, a_blob_that_holds_none_is_refused)
{
    const auto blob = encode_snapshot(sample(), {});
    snapshot_record read;
    yvo::slice rest;
    // Every cut but the whole: the record's own bytes end where the state
    // (none here) begins.
    for (std::size_t cut = 0; cut < blob.size(); ++cut)
        EXPECT_FALSE(decode_snapshot({blob.data(), cut}, read, rest)) << cut;
    // An engine state written alone, before blobs held records.
    const std::uint8_t bare[] = {0x05, 0x01, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(decode_snapshot({bare, sizeof bare}, read, rest));
    // A tally count beyond the bytes left, and nanoseconds out of range.
    auto claimed = blob;
    const std::size_t count_at = 8 + 8 + sample().tables.size() + 32;
    claimed[count_at + 7] = 0x7F;
    EXPECT_FALSE(decode_snapshot({claimed.data(), claimed.size()}, read, rest));
    auto late = blob;
    const std::size_t nanoseconds_at = 8 + 8 + sample().tables.size() + 8;
    std::memset(&late[nanoseconds_at], 0xFF, 8);
    EXPECT_FALSE(decode_snapshot({late.data(), late.size()}, read, rest));
    // A record of the form before figures were kept.
    auto older = blob;
    older[7] = 1;
    EXPECT_FALSE(decode_snapshot({older.data(), older.size()}, read, rest));
}

TEST(snapshot_record, a_tally_counts_values_as_a_node_sums_them)
{
    event_tally tally;
    for (const std::int64_t sequence : {std::int64_t{5}, std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max()})
        tally.add(sequence);
    EXPECT_EQ(tally.count, 2u) << "INT64_MIN is NULL";
    EXPECT_EQ(tally.sequence_sum, 5u + static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        << "a wrapped sum";
}

} // namespace YVO_FILE_ID
