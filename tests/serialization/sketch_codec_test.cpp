#include "serialization/aggregation/partial_result_codec.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::error;

template <typename T>
boost::system::error_code decode(const bytes & wire, T & value, std::size_t * consumed = nullptr)
{
    return decode_from(wire, value, consumed);
}

// Nine values on the root unless said otherwise.
template <typename T>
bytes digest_wire(double factor, T minimum, T maximum,
                  bytes nodes = concat({varint(1), varint(1), varint(0), varint(9)}), std::uint64_t total = 9)
{
    return concat({fixed(factor), fixed(minimum), fixed(maximum), varint(total), nodes});
}

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(qdigest_codec, compression_factor_bounds)
{
    for (double factor : {0.0, 1.0, 0.5}) {
        qdigest<std::int64_t> digest;
        EXPECT_FALSE(decode(digest_wire<std::int64_t>(factor, 0, 1), digest)) << factor;
        EXPECT_EQ(digest.compression, factor);
    }
    for (double factor : {1.0000001, -0.0001, nan, infinity, -infinity}) {
        qdigest<std::int64_t> digest;
        EXPECT_EQ(decode(digest_wire<std::int64_t>(factor, 0, 1), digest), error::unexpected_byte) << factor;
        EXPECT_EQ(digest.compression, qdigest<std::int64_t>::default_compression);
    }
}

TEST(qdigest_codec, integer_width_and_universe)
{
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    struct row
    {
        std::int64_t minimum, maximum;
        absl::uint128 width, universe;
    };
    const absl::uint128 two_64 = absl::MakeUint128(1, 0);
    for (const auto & [minimum, maximum, width, universe] :
         {row{5, 5, 1, 1}, row{0, 3, 4, 4}, row{0, 4, 5, 8}, row{lowest, highest, two_64, two_64}}) {
        qdigest<std::int64_t> digest;
        ASSERT_FALSE(decode(digest_wire(0.01, minimum, maximum), digest));
        EXPECT_EQ(digest.base, absl::int128{minimum});
        EXPECT_EQ(digest.range, static_cast<absl::int128>(width)) << minimum << " " << maximum;
        EXPECT_EQ(digest.universe, universe) << minimum << " " << maximum;
        EXPECT_EQ(digest.total, 9u);
    }
}

TEST(qdigest_codec, double_width_and_universe)
{
    struct row
    {
        double minimum, maximum;
        absl::uint128 width, universe;
    };
    for (const auto & [minimum, maximum, width, universe] :
         {row{0.0, 1.0, 101, 128}, row{1.0, 1.05, 6, 8}, row{2.5, 2.5, 1, 1}}) {
        qdigest<double> digest;
        ASSERT_FALSE(decode(digest_wire(0.01, minimum, maximum), digest));
        EXPECT_EQ(digest.base, 0);
        EXPECT_EQ(digest.range, static_cast<absl::int128>(width)) << minimum << " " << maximum;
        EXPECT_EQ(digest.universe, universe) << minimum << " " << maximum;
    }
}

TEST(qdigest_codec, refused_ranges_leave_the_digest_as_it_was)
{
    struct row
    {
        double minimum, maximum;
    };
    // Infinite or NaN bounds, a maximum below the minimum, a difference that
    // overflows to infinity, and an image beyond what the tree can number.
    for (const auto & [minimum, maximum] : {row{0.0, infinity}, row{nan, 1.0}, row{-infinity, 0.0},
                                            row{2.0, 1.0}, row{-1e308, 1e308}, row{0.0, 1e37}}) {
        qdigest<double> digest;
        digest.total = 77;
        EXPECT_EQ(decode(digest_wire(0.01, minimum, maximum), digest), error::unexpected_byte)
            << minimum << " " << maximum;
        EXPECT_EQ(digest.total, 77u);
    }
    qdigest<double> largest;
    ASSERT_FALSE(decode(digest_wire(0.01, 0.0, 1e36), largest));
    EXPECT_EQ(largest.universe, absl::uint128{1} << 127);

    qdigest<std::int64_t> integers;
    EXPECT_EQ(decode(digest_wire<std::int64_t>(0.01, 3, 2), integers), error::unexpected_byte);
}

TEST(qdigest_codec, node_map)
{
    // A repeated id keeps its first count.
    const bytes nodes = concat({varint(3), varint(131), varint(0), varint(4), varint(131), varint(0),
                                varint(8), varint(7), varint(0), varint(2)});
    qdigest<std::int64_t> digest;
    ASSERT_FALSE(decode(digest_wire<std::int64_t>(0.01, 0, 100, nodes, 6), digest));
    ASSERT_EQ(digest.nodes.size(), 2u);
    EXPECT_EQ(digest.nodes.at(absl::uint128{131}), 4u);
    EXPECT_EQ(digest.nodes.at(absl::uint128{7}), 2u);

    qdigest<std::int64_t> truncated;
    EXPECT_EQ(decode(digest_wire<std::int64_t>(0.01, 0, 100, concat({varint(1), varint(3)})), truncated),
              error::truncated_input);
    EXPECT_TRUE(truncated.nodes.empty());
    EXPECT_EQ(decode(digest_wire<std::int64_t>(0.01, 0, 100, concat({varint(50), {0, 0}})), truncated),
              error::truncated_input);
}

TEST(qdigest_codec, nodes_must_fit_the_tree_and_the_total)
{
    // Bounds 0..100: 128 leaves, ids 1 to 255.
    const auto node = [](std::uint64_t id, std::uint64_t count) {
        return concat({varint(1), varint(id), varint(0), varint(count)});
    };
    struct row
    {
        bytes nodes;
        std::uint64_t total;
    };
    for (const auto & [nodes, total] : {row{node(0, 9), 9}, row{node(256, 9), 9}, row{node(1, 0), 0},
                                        row{node(5, 8), 9}, row{node(5, 9), 8}, row{varint(0), 1}}) {
        qdigest<std::int64_t> digest;
        EXPECT_EQ(decode(digest_wire<std::int64_t>(0.01, 0, 100, nodes, total), digest),
                  error::unexpected_byte);
    }
    qdigest<std::int64_t> last;
    EXPECT_FALSE(decode(digest_wire<std::int64_t>(0.01, 0, 100, node(255, 3), 3), last));

    // The empty digest spans nothing, whatever its bounds.
    qdigest<std::int64_t> empty;
    ASSERT_FALSE(decode(digest_wire<std::int64_t>(0.01, 40, 100, varint(0), 0), empty));
    EXPECT_EQ(empty.base, 0);
    EXPECT_EQ(empty.range, 0);
    EXPECT_EQ(empty.universe, 0u);
    EXPECT_EQ(qdigest<std::int64_t>{empty}.base, 0);
}

TEST(qdigest_codec, node_hash_uses_the_low_half)
{
    const qdigest<std::int64_t>::hash_uint128 hash;
    EXPECT_EQ(hash(absl::MakeUint128(5, 1)), hash(absl::MakeUint128(9, 1)));
    EXPECT_EQ(hash(absl::uint128{1}), 1u + 0x9e3779b9u);
}

TEST(frequency_map_codec, repeated_keys_keep_the_first_count)
{
    frequency_map<std::int64_t> counts;
    ASSERT_FALSE(decode(
        concat({varint(2), fixed(std::int64_t{7}), varint(2), fixed(std::int64_t{7}), varint(5)}), counts));
    ASSERT_EQ(counts.counts.size(), 1u);
    EXPECT_EQ(counts.counts.at(7), 2u);
}

TEST(frequency_map_codec, nan_keys_never_meet)
{
    frequency_map<double> counts;
    ASSERT_FALSE(decode(concat({varint(2), fixed(nan), varint(1), fixed(nan), varint(1)}), counts));
    EXPECT_EQ(counts.counts.size(), 2u);
}

TEST(frequency_map_codec, zero_count_empties_the_map)
{
    frequency_map<yvo::timespec> counts;
    counts.counts.emplace(yvo::timespec{1, 2}, 3);
    std::size_t consumed = 0;
    ASSERT_FALSE(decode(varint(0), counts, &consumed));
    EXPECT_TRUE(counts.counts.empty());
    EXPECT_EQ(consumed, 1u);

    ASSERT_FALSE(decode(concat({varint(1), varint(1), varint(2), varint(9)}), counts));
    EXPECT_EQ(counts.counts.at(yvo::timespec{1, 2}), 9u);
}

TEST(frequency_map_codec, blob_keys_compare_by_bytes)
{
    frequency_map<shared_buffer> counts;
    ASSERT_FALSE(decode(concat({varint(4),
                                {0x04, 2, 'a', 'b'},
                                varint(1),
                                {0x04, 2, 'a', 'b'},
                                varint(2),
                                {0x80},
                                varint(3),
                                {0x80},
                                varint(4)}),
                        counts));
    ASSERT_EQ(counts.counts.size(), 2u);
    EXPECT_EQ(counts.counts.at(make_shared_buffer(slice{std::string_view{"ab"}})), 1u);
    EXPECT_EQ(counts.counts.at(nullptr), 3u);

    EXPECT_EQ(decode(concat({varint(1), {0x05, 0}, varint(1)}), counts), error::unexpected_byte);
}

TEST(frequency_map_codec, blob_hash_and_equality)
{
    const shared_buffer_hash hash;
    const value_equal_to equal;
    const auto a = make_shared_buffer(slice{std::string_view{"xy"}});
    const auto b = make_shared_buffer(slice{std::string_view{"xy"}});
    EXPECT_EQ(hash(nullptr), 0u);
    EXPECT_EQ(hash(a), hash(b));
    EXPECT_TRUE(equal(a, b));
    EXPECT_TRUE(equal(nullptr, nullptr));
    EXPECT_FALSE(equal(a, nullptr));
    EXPECT_EQ(hash(std::make_shared<const buffer>()), XXH3_64bits(nullptr, 0));
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
