// AT TIME ZONE over a result column, beside the date library's own lookup
// of the same offsets in a plain loop on the same data in the same
// iteration; the counter "ratio" is subject time over baseline time.
//   listed_years    1 M instants spread at random over 2000 to 2037, the
//                   years whose changes the zone file lists: the conversion
//                   against a loop of date::time_zone::get_info
//   rule_years      1 M instants spread at random over 2038 to 2100, where
//                   the zone's yearly rule goes on: the same loop, whose
//                   offsets there are wrong (standard time all year), as the
//                   cost of the lookup that the rule replaces
// Random instants make every value look its period up anew.

#include "once_through.hpp"
#include "query_results/columns/column_building.hpp"
#include "query_results/columns/timezone_conversion.hpp"
#include "side_by_side.hpp"

#include <benchmark/benchmark.h>
#include <date/tz.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace YVO_FILE_ID {

using timestamp_storage = yvo::detail::result_column_storage<yvo::timespec>;

const std::size_t points = yvo::bench::once_sized<std::size_t>(1'000'000);
constexpr std::int64_t year_2000 = 946'684'800;
constexpr std::int64_t year_2038 = 2'145'916'800;
constexpr std::int64_t year_2101 = 4'133'980'800;

std::shared_ptr<yvo::query::timestamped_column> random_instants(std::int64_t from, std::int64_t to)
{
    auto column = yvo::query::make_result_column(yvo_query_result_timestamp);
    auto & s = std::get<timestamp_storage>(column->storage);
    s.reserve(points);
    std::mt19937_64 rng{7};
    std::uniform_int_distribution<std::int64_t> instant{from, to - 1};
    for (std::size_t i = 0; i < points; ++i)
        s.push_back({static_cast<std::int64_t>(i), 0}, {instant(rng), 0});
    return column;
}

void convert_beside_listed_lookup(benchmark::State & state, std::int64_t from, std::int64_t to)
{
    const auto & zone = *date::locate_zone("America/New_York");
    const auto column = random_instants(from, to);
    const auto & in = std::get<timestamp_storage>(column->storage);
    yvo::bench::side_by_side(
        state, [&] { return yvo::query::op_timestamp_timezone(column, zone); },
        [&] {
            std::vector<yvo::timespec> times(in.timestamps.begin(), in.timestamps.end());
            std::vector<yvo::timespec> out;
            out.reserve(in.size());
            for (const yvo::timespec & t : in.values) {
                const auto info = zone.get_info(date::sys_seconds{std::chrono::seconds{t.tv_sec}});
                out.push_back({t.tv_sec + info.offset.count(), t.tv_nsec});
            }
            return std::make_pair(std::move(times), std::move(out));
        });
}

void listed_years(benchmark::State & state)
{
    convert_beside_listed_lookup(state, year_2000, year_2038);
}

void rule_years(benchmark::State & state)
{
    convert_beside_listed_lookup(state, year_2038, year_2101);
}

BENCHMARK(listed_years)->Unit(benchmark::kMillisecond)->Iterations(yvo::bench::once_iterations(10));
BENCHMARK(rule_years)->Unit(benchmark::kMillisecond)->Iterations(yvo::bench::once_iterations(10));

} // namespace YVO_FILE_ID
