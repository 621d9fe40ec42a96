// A DATEPART filter over 1, 10 and 60 years (`WITH DATEPART(weekday,
// $timestamp) != sun`: one interval a week), each beside a baseline of the
// same run that costs one step an interval; the counter "ratio" is subject
// time over baseline time, and a ratio that stays level from 1 to 60 years
// says the subject grows as the number of intervals does:
//   slice_and_merge  the statement's ranges from the clause (the slicer cut
//                    into weeks, then sorted and merged), beside writing the
//                    same intervals in a plain loop;
//   batching         the SELECT's work over a table of daily shards cut into
//                    batch tokens, beside finding each interval's shards by
//                    binary search. The counter "tokens" is the number of
//                    grouped runs the statement makes, one round trip to
//                    every node each: it grows as the shards read do, not
//                    as the intervals do.

#include "language/parse/time_ranges_spec.hpp"
#include "query/select/batch_load.hpp"
#include "query/statement/clause_ranges.hpp"
#include "side_by_side.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace YVO_FILE_ID {

using namespace yvo;

constexpr std::int64_t day_s = 86'400;
constexpr std::int64_t week_s = 7 * day_s;
// 1970-01-05 was a Monday.
constexpr std::int64_t first_monday_s = 4 * day_s;

query::time_ranges_spec weekdays_but_sunday(std::int64_t years)
{
    query::time_ranges_spec requested;
    requested.ranges.push_back({yvo::timespec{0, 0}, yvo::timespec{years * 365 * day_s, 0}});
    requested.datepart = {time::datepart::weekday, time::relationship::not_equal, 0};
    return requested;
}

// Monday 00:00 to Sunday 00:00 of every week the range holds, in a loop.
time::interval_list weeks_by_hand(std::int64_t years)
{
    const std::int64_t end = years * 365 * day_s;
    time::interval_list out;
    out.push_back({yvo::timespec{0, 0}, yvo::timespec{std::min(end, first_monday_s - day_s), 0}});
    for (std::int64_t monday = first_monday_s; monday < end; monday += week_s)
        out.push_back({yvo::timespec{monday, 0}, yvo::timespec{std::min(end, monday + 6 * day_s), 0}});
    return out;
}

void slice_and_merge(benchmark::State & state)
{
    const std::int64_t years = state.range(0);
    const auto requested = weekdays_but_sunday(years);
    bench::side_by_side(
        state, [&] { return query::transform_time_ranges_spec(requested).size(); },
        [&] { return weeks_by_hand(years).size(); });
    state.counters["intervals"] = static_cast<double>(query::transform_time_ranges_spec(requested).size());
}

struct named_table
{
    std::string table = "t";
    const std::string & name() const noexcept { return table; }
};

// One shard a day over the years, as a table of daily shards holds.
query::table_extent daily_shards(std::int64_t years)
{
    query::table_extent extent;
    extent.interval = {yvo::timespec{0, 0}, yvo::timespec{years * 365 * day_s, 0}};
    for (std::int64_t day = 0; day < years * 365; ++day)
        extent.buckets.push_back(day * day_s * 1000);
    return extent;
}

void batching(benchmark::State & state)
{
    const std::int64_t years = state.range(0);
    const auto intervals = query::transform_time_ranges_spec(weekdays_but_sunday(years));
    query::table_extent_map statistics;
    statistics["t"] = daily_shards(years);
    const auto & shards = statistics["t"].buckets;
    constexpr std::int64_t shard_ms = day_s * 1000;
    const client::transaction_token transaction;
    std::size_t tokens = 0;
    bench::side_by_side(
        state,
        [&] {
            query::detail::policies_batcher batcher{transaction, 256, intervals, statistics};
            named_table table;
            std::size_t placed = 0;
            const auto builder = [&placed](client::batch_token &, named_table &, std::uint64_t,
                                           const time::interval_list & list) {
                placed += list.size();
                return yvo_e_ok;
            };
            benchmark::DoNotOptimize(batcher.place(table, 0, shard_ms, builder));
            tokens = batcher.batches().size();
            return placed;
        },
        [&] {
            std::size_t found = 0;
            for (const auto & interval : intervals)
                found += query::detail::overlapping_shards(shard_ms, shards, interval).size();
            return found;
        });
    state.counters["intervals"] = static_cast<double>(intervals.size());
    state.counters["tokens"] = static_cast<double>(tokens);
}

BENCHMARK(slice_and_merge)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(batching)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

} // namespace YVO_FILE_ID
