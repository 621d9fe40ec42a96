// A span cut where a table's shards begin, and the figures of the nodes'
// results: equal bytes exactly for equal results.

#include "query/finance/coinbase_snapshot_figures.hpp"
#include "query/finance/shard_pieces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::finance;

constexpr std::int64_t hour = std::int64_t{3'600} * 1'000'000'000;

std::vector<time::interval> cut(yvo::timespec begin, yvo::timespec end, std::int64_t shard, std::size_t most)
{
    return shard_pieces({begin, end}, shard, most);
}

TEST(shard_pieces, each_piece_lies_in_one_shard_until_there_are_too_many)
{
    const struct
    {
        const char * what;
        yvo::timespec begin, end;
        std::int64_t shard;
        std::size_t most;
        std::vector<time::interval> pieces;
    } cases[] = {
        {"inside one shard", {3'700, 0}, {3'800, 0}, hour, 10, {{{3'700, 0}, {3'800, 0}}}},
        {"across two, cut at the hour",
         {3'500, 5},
         {7'300, 0},
         hour,
         10,
         {{{3'500, 5}, {3'600, 0}}, {{3'600, 0}, {7'200, 0}}, {{7'200, 0}, {7'300, 0}}}},
        {"ending at a shard's start",
         {0, 0},
         {7'200, 0},
         hour,
         10,
         {{{0, 0}, {3'600, 0}}, {{3'600, 0}, {7'200, 0}}}},
        {"before the epoch", {-100, 0}, {100, 0}, hour, 10, {{{-100, 0}, {0, 0}}, {{0, 0}, {100, 0}}}},
        {"three shards in two pieces",
         {0, 0},
         {10'800, 0},
         hour,
         2,
         {{{0, 0}, {7'200, 0}}, {{7'200, 0}, {10'800, 0}}}},
        {"no shard size", {5, 0}, {9, 0}, 0, 10, {{{5, 0}, {9, 0}}}},
        {"an empty range", {9, 0}, {9, 0}, hour, 10, {}},
    };
    for (const auto & one : cases)
        EXPECT_EQ(cut(one.begin, one.end, one.shard, one.most), one.pieces) << one.what;
    EXPECT_EQ(cut({0, 0}, {86'400 * 365, 0}, 1'000'000, 256).size(), 256u) << "a year of 1 ms shards";
}

std::string figures(const aggregation::partial_result & result)
{
    std::string out;
    coinbase::append_figures({&result, 1}, out);
    return out;
}

TEST(snapshot_figures, equal_exactly_for_equal_results)
{
    const auto sum = [](double value) { return aggregation::accumulation_result<double>{2, value}; };
    EXPECT_EQ(figures(sum(1.5)), figures(sum(1.5)));
    EXPECT_NE(figures(sum(1.5)), figures(sum(std::nextafter(1.5, 2.0)))) << "the last bit";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(figures(sum(nan)), figures(sum(nan))) << "a NaN by its bits";
    EXPECT_NE(figures(aggregation::accumulation_result<double>{2, 1.5}),
              figures(aggregation::accumulation_result<double>{3, 1.5}))
        << "the count";

    // Counts of values in whatever order the map holds them.
    yvo::frequency_map<std::int64_t> one, other;
    for (std::int64_t k = 0; k < 40; ++k)
        one.counts[k] = static_cast<std::uint64_t>(k % 3 + 1);
    for (std::int64_t k = 39; k >= 0; --k)
        other.counts[k] = static_cast<std::uint64_t>(k % 3 + 1);
    EXPECT_EQ(figures(one), figures(other));
    other.counts[7] += 1;
    other.counts[8] -= 1;
    EXPECT_NE(figures(one), figures(other)) << "a value moved to another";

    // Texts by their bytes, absent apart from empty.
    const auto text = [](const char * value) {
        return yvo::data_point<shared_buffer>{
            {5, 0},
            value == nullptr ? shared_buffer{} : make_shared_buffer(yvo::slice{std::string_view{value}}),
            1};
    };
    EXPECT_EQ(figures(text("a")), figures(text("a")));
    EXPECT_NE(figures(text("a")), figures(text("b")));
    EXPECT_NE(figures(text("")), figures(text(nullptr)));
    aggregation::adjacent_count_result<shared_buffer> changes;
    changes.count = 4;
    changes.adjacent_count = 2;
    auto more = changes;
    more.adjacent_count = 3;
    EXPECT_NE(figures(changes), figures(more));
}

} // namespace YVO_FILE_ID
