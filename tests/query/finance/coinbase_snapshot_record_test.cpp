// The record a snapshot's blob starts with: read back as written, and a blob
// cut short, of another shape or claiming more than it holds refused whole;
// its seal, which every piece of the snapshot moves.

#include "query/finance/coinbase_snapshot_record.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

constexpr std::string_view key = "coinbase/secret_usd_orders/00ff/snap_2023_11_14t22_13_20z.000000005";

TEST(snapshot_record, reads_back_what_it_wrote)
{
    const std::uint8_t state[] = {9, 8, 7};
    const auto blob = encode_snapshot(key, sample(), {state, sizeof state});
    snapshot_record read;
    snapshot_seal seal{};
    yvo::slice rest;
    ASSERT_TRUE(decode_snapshot({blob.data(), blob.size()}, read, seal, rest));
    EXPECT_EQ(read.tables, sample().tables);
    EXPECT_EQ(read.events, sample().events);
    EXPECT_EQ(read.tallies, sample().tallies);
    EXPECT_TRUE(read.figures.empty()) << "the figures are sealed, never stored";
    ASSERT_EQ(rest.size(), sizeof state);
    EXPECT_EQ(std::memcmp(rest.data(), state, sizeof state), 0);
    EXPECT_EQ(seal, seal_snapshot(key, sample(), {state, sizeof state}));
    const std::string blob_text{blob.begin(), blob.end()};
    EXPECT_EQ(blob_text.find("figures"), std::string::npos);
}

TEST(snapshot_record, a_blob_that_holds_none_is_refused)
{
    const auto blob = encode_snapshot(key, sample(), {});
    snapshot_record read;
    snapshot_seal seal{};
    yvo::slice rest;
    // Every cut but the whole: the record's own bytes and its seal end
    // where the state (none here) begins.
    for (std::size_t cut = 0; cut < blob.size(); ++cut)
        EXPECT_FALSE(decode_snapshot({blob.data(), cut}, read, seal, rest)) << cut;
    // An engine state written alone, before blobs held records.
    const std::uint8_t bare[] = {0x05, 0x01, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(decode_snapshot({bare, sizeof bare}, read, seal, rest));
    // A tally count beyond the bytes left, and nanoseconds out of range.
    auto claimed = blob;
    const std::size_t count_at = 8 + 8 + sample().tables.size() + 32;
    claimed[count_at + 7] = 0x7F;
    EXPECT_FALSE(decode_snapshot({claimed.data(), claimed.size()}, read, seal, rest));
    auto late = blob;
    const std::size_t nanoseconds_at = 8 + 8 + sample().tables.size() + 8;
    std::memset(&late[nanoseconds_at], 0xFF, 8);
    EXPECT_FALSE(decode_snapshot({late.data(), late.size()}, read, seal, rest));
    // Records of the forms before figures were kept, and before the seal.
    for (const std::uint8_t form : {1, 2}) {
        auto older = blob;
        older[7] = form;
        EXPECT_FALSE(decode_snapshot({older.data(), older.size()}, read, seal, rest)) << int{form};
    }
}

// Whoever cannot give every piece cannot give the seal: a change of the
// key, of the record, of one table's figures or of a byte of the state
// gives another.
TEST(snapshot_record, every_piece_of_a_snapshot_moves_its_seal)
{
    const std::uint8_t state[] = {9, 8, 7};
    const snapshot_seal sealed = seal_snapshot(key, sample(), {state, sizeof state});
    const std::uint8_t other_state[] = {9, 8, 6};
    EXPECT_NE(seal_snapshot(key, sample(), {other_state, sizeof other_state}), sealed) << "the state";
    EXPECT_NE(seal_snapshot(key, sample(), {state, 2}), sealed) << "a state cut short";
    std::string other_key{key};
    other_key.back() = '6';
    EXPECT_NE(seal_snapshot(other_key, sample(), {state, sizeof state}), sealed) << "the key";
    const std::vector<std::pair<const char *, void (*)(snapshot_record &)>> changes = {
        {"the tables", [](snapshot_record & r) { r.tables += " "; }},
        {"the span", [](snapshot_record & r) { r.events.end.tv_nsec -= 1; }},
        {"a tally", [](snapshot_record & r) { r.tallies[1].count += 1; }},
        {"a table's figures", [](snapshot_record & r) { r.figures[0][0] = '\x02'; }},
        // Bytes moved from one table's figures to the next's.
        {"the figures' bounds",
         [](snapshot_record & r) {
             r.figures = {std::string{"\x01\0figure", 8}, "s"};
         }},
        {"no figures", [](snapshot_record & r) { r.figures.clear(); }},
    };
    for (const auto & [what, change] : changes) {
        snapshot_record record = sample();
        change(record);
        EXPECT_NE(seal_snapshot(key, record, {state, sizeof state}), sealed) << what;
    }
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
