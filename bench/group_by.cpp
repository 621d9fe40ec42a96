// GROUP BY 1h, k over 10 M rows: sum(double) with 1 000 int64 keys, through
// the client grouping (keys encoded into an arena, lean accumulators, merge
// into partial results) beside a plain hash-map loop over the same rows; and
// the same grouping through the whole stage (column records, grouping,
// filing of the groups), whose extraction only counts the groups.

#include "language/parse/reserved.hpp"
#include "once_through.hpp"
#include "query_results/group_by/group_by_stage.hpp"
#include "query_results/group_by/group_columns.hpp"
#include "side_by_side.hpp"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

const std::size_t row_count = yvo::bench::once_sized<std::size_t>(10'000'000);
constexpr std::int64_t key_count = 1'000;
// 36 ms apart: 100 hours, so 100 000 groups.
constexpr std::int64_t step_ns = 36'000'000;
constexpr std::int64_t hour_ns = 3'600'000'000'000;

struct grouped_rows
{
    std::shared_ptr<yvo::query::timestamped_column> prices;
    std::shared_ptr<yvo::query::timestamped_column> keys;
};

const grouped_rows & rows()
{
    static const grouped_rows data = [] {
        grouped_rows made{std::make_shared<yvo::query::timestamped_column>(yvo_query_result_double),
                          std::make_shared<yvo::query::timestamped_column>(yvo_query_result_int64)};
        auto & prices = std::get<yvo::detail::result_column_storage<double>>(made.prices->storage);
        auto & keys = std::get<yvo::detail::result_column_storage<std::int64_t>>(made.keys->storage);
        prices.reserve(row_count);
        keys.reserve(row_count);
        std::uint64_t state = 0x9e3779b97f4a7c15u;
        for (std::size_t i = 0; i < row_count; ++i) {
            const std::int64_t ns = static_cast<std::int64_t>(i) * step_ns;
            const yvo::timespec t{ns / 1'000'000'000, ns % 1'000'000'000};
            state = state * 6364136223846793005u + 1442695040888963407u;
            prices.push_back(t, static_cast<double>(state >> 40) / 1024.0);
            keys.push_back(t, static_cast<std::int64_t>((state >> 17) % key_count));
        }
        return made;
    }();
    return data;
}

double grouped_sum()
{
    const grouped_rows & data = rows();
    yvo::query::column_iterators values;
    values.add(0, yvo::aggregation_type::sum, *data.prices);
    yvo::query::column_iterators keys;
    keys.add(0, yvo::aggregation_type::none, *data.keys);
    yvo::query::group_clause clause;
    clause.duration.seconds = 3600;
    clause.columns["t"].emplace(0, "k");
    yvo::memory_arena arena;
    const auto groups = yvo::query::detail::group_columns(values, keys, clause, arena);
    double total = 0;
    for (const auto & [group, slots] : groups)
        total += std::get<yvo::aggregation::accumulation_result<double>>(slots[0].as_variant()).value;
    return total;
}

struct bucket_key_hash
{
    std::size_t operator()(const std::pair<std::int64_t, std::int64_t> & k) const noexcept
    {
        return absl::HashOf(k.first, k.second);
    }
};

double hash_map_sum()
{
    const grouped_rows & data = rows();
    const auto & prices = std::get<yvo::detail::result_column_storage<double>>(data.prices->storage);
    const auto & keys = std::get<yvo::detail::result_column_storage<std::int64_t>>(data.keys->storage);
    absl::flat_hash_map<std::pair<std::int64_t, std::int64_t>, std::pair<std::uint64_t, double>,
                        bucket_key_hash>
        groups;
    for (std::size_t i = 0; i < prices.size(); ++i) {
        const yvo::timespec & t = prices.timestamps[i];
        const std::int64_t ns = t.tv_sec * 1'000'000'000 + t.tv_nsec;
        const std::int64_t bucket = ns - ((ns % hour_ns) + hour_ns) % hour_ns;
        auto & group = groups[{bucket, keys.values[i]}];
        ++group.first;
        group.second += prices.values[i];
    }
    double total = 0;
    for (const auto & [key, group] : groups)
        total += group.second;
    return total;
}

double staged_sum()
{
    const grouped_rows & data = rows();
    yvo::query::grouping_statement statement;
    statement.tables.push_back(yvo::make_alias("t"));
    statement.select_list.push_back(
        {yvo::query::make_unary(yvo::query::aggregation_op{yvo::aggregation_type::sum},
                                yvo::query::expression{yvo::query::identifier{"price"}}),
         0});
    statement.result_columns.emplace(
        yvo::query::native_function{yvo::aggregation_type::none, yvo::query::identifier{"t", "price"}},
        data.prices);
    statement.result_columns.emplace(
        yvo::query::native_function{yvo::aggregation_type::none, yvo::query::identifier{"t", "k"}},
        data.keys);
    statement.group_by.duration.seconds = 3600;
    statement.group_by.columns["t"].emplace(0, "k");

    double total = 0;
    yvo::query::grouping_services services;
    services.execute_expression = [](const yvo::query::expression &) -> yvo::query::expression_outcome {
        return std::vector<yvo::query::table_column_result>{};
    };
    services.extract_grouped_results = [&total](yvo::query::grouped_raw_results && grouped,
                                                yvo::query::result_column_map &,
                                                const yvo::query::group_clause &, bool) {
        for (const auto & [key, result] : grouped)
            total +=
                std::get<yvo::aggregation::accumulation_result<double>>(result.partial.as_variant()).value;
        return yvo_e_ok;
    };
    yvo::query::finalize_results_group_by(statement, services);
    return total;
}

void group_by_hour_and_key(benchmark::State & state)
{
    rows();
    yvo::bench::side_by_side(state, grouped_sum, hash_map_sum);
}

void group_by_stage_hour_and_key(benchmark::State & state)
{
    rows();
    yvo::bench::side_by_side(state, staged_sum, hash_map_sum);
}

BENCHMARK(group_by_hour_and_key)->Unit(benchmark::kMillisecond)->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(group_by_stage_hour_and_key)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));

} // namespace YVO_FILE_ID
