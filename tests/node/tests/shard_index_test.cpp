// The shard entries by table and start: a look-up by time ranges gives every
// entry that holds a row inside them, rows outside their entry's width
// included, and few others; refiling, unfiling and a table's removal keep
// the other tables' entries as they were.

#include "node/stores/shard_index.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using test_node::shard_index;

constexpr std::int64_t hour_ms = 3'600'000;
constexpr std::int64_t ms = 1'000'000;

time::interval_list ranges_ns(std::vector<std::pair<std::int64_t, std::int64_t>> ranges)
{
    time::interval_list out;
    for (const auto & [begin, end] : ranges)
        out.push_back({time::from_wide_ns(begin), time::from_wide_ns(end)});
    return out;
}

struct hourly_entries
{
    shard_index index;
    // By entry name: the row times it holds.
    std::map<std::string, std::vector<std::int64_t>> rows;

    hourly_entries()
    {
        // 200 hourly entries of "t", a row half an hour into each; entry 50
        // also holds a row two hours before its start and entry 70 one five
        // hours after it. "u" has entries at the same starts.
        for (std::int64_t h = 0; h < 200; ++h) {
            const std::int64_t start = h * hour_ms;
            std::vector<std::int64_t> times{(start + hour_ms / 2) * ms};
            if (h == 50) times.push_back((start - 2 * hour_ms) * ms);
            if (h == 70) times.push_back((start + 5 * hour_ms) * ms);
            const auto name = fmt::format("t/{:03}", h);
            index.file(name, "t", start, times);
            rows[name] = times;
            index.file(fmt::format("u/{:03}", h), "u", start, std::vector<std::int64_t>{start * ms});
        }
    }

    std::vector<std::string> holding(const time::interval_list & ranges) const
    {
        std::vector<std::string> names;
        for (const auto & [name, times] : rows)
            for (const auto ns : times)
                if (std::ranges::any_of(ranges, [&](const auto & range) {
                        return time::to_wide_ns(range.begin) <= ns && ns < time::to_wide_ns(range.end);
                    })) {
                    names.push_back(name);
                    break;
                }
        return names;
    }
};

TEST(shard_index, a_ranged_look_up_gives_every_entry_holding_a_row_inside)
{
    const hourly_entries entries;
    const std::int64_t h = hour_ms * ms;
    const std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> cases = {
        {{10 * h, 11 * h}},
        {{10 * h, 11 * h}, {150 * h, 152 * h}},
        // The rows outside their entries' widths.
        {{48 * h, 48 * h + h / 2 + 1}},
        {{75 * h, 76 * h}},
        {{0, 200 * h}},
        {{-1000 * h, 1000 * h}},
        // Empty, upside down and beyond every row.
        {{20 * h, 20 * h}},
        {{21 * h, 20 * h}},
        {{500 * h, 600 * h}},
        {{-600 * h, -500 * h}},
    };
    for (const auto & wanted : cases) {
        const auto ranges = ranges_ns(wanted);
        const auto found = entries.index.entries("t", ranges);
        EXPECT_TRUE(std::ranges::is_sorted(found)) << ::testing::PrintToString(wanted);
        EXPECT_EQ(std::ranges::adjacent_find(found), found.end());
        for (const auto & name : entries.holding(ranges))
            EXPECT_TRUE(std::ranges::binary_search(found, name))
                << name << " for " << ::testing::PrintToString(wanted);
        for (const auto & name : found)
            EXPECT_TRUE(name.starts_with("t/")) << name;
    }
    // An hour's range finds the entries within the table's reach of it
    // (two hours before, five after), not the whole table.
    EXPECT_LE(entries.index.entries("t", ranges_ns({{100 * h, 101 * h}})).size(), 9u);
    EXPECT_EQ(entries.index.entries("t", ranges_ns({{500 * h, 600 * h}})), std::vector<std::string>{});
    EXPECT_EQ(entries.index.entries("v", ranges_ns({{0, 200 * h}})), std::vector<std::string>{});
}

TEST(shard_index, refiling_unfiling_and_removal_touch_one_entry_or_table)
{
    hourly_entries entries;
    auto & index = entries.index;
    ASSERT_EQ(index.entries("t").size(), 200u);
    // A start moved: the entry is listed once, at its new start.
    index.file("t/010", "t", 300 * hour_ms, std::vector<std::int64_t>{300 * hour_ms * ms});
    EXPECT_EQ(index.entries("t").size(), 200u);
    EXPECT_EQ(index.entries("t", ranges_ns({{300 * hour_ms * ms, 301 * hour_ms * ms}})),
              std::vector<std::string>{"t/010"});
    // A table changed: the entry leaves the first.
    index.file("t/011", "u", 11 * hour_ms, {});
    EXPECT_EQ(index.entries("t").size(), 199u);
    EXPECT_EQ(index.entries("u").size(), 201u);
    index.unfile("t/012");
    index.unfile("no such entry");
    EXPECT_EQ(index.entries("t").size(), 198u);
    const auto taken = index.take_table("t");
    EXPECT_EQ(taken.size(), 198u);
    EXPECT_TRUE(std::ranges::is_sorted(taken));
    EXPECT_EQ(index.entries("t"), std::vector<std::string>{});
    EXPECT_EQ(index.entries("u").size(), 201u);
    EXPECT_EQ(index.take_table("t"), std::vector<std::string>{});
    // Filed again after its table went, an entry is found again.
    index.file("t/000", "t", 0, std::vector<std::int64_t>{0});
    EXPECT_EQ(index.entries("t", ranges_ns({{0, 1}})), std::vector<std::string>{"t/000"});
}

} // namespace YVO_FILE_ID
