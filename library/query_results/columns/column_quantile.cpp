// Quantiles read from the digests a result column carries.

#include "query_results/columns/column_building.hpp"
#include "query_results/columns/column_derived.hpp"
#include "records/aggregation/null_values.hpp"
#include "util/row_pieces.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace yvo::query {
namespace {

double index_value(const qdigest<std::int64_t> &, absl::int128 index) noexcept
{
    const absl::int128 low = std::numeric_limits<std::int64_t>::min();
    const absl::int128 high = std::numeric_limits<std::int64_t>::max();
    return static_cast<double>(static_cast<std::int64_t>(std::clamp(index, low, high)));
}

double index_value(const qdigest<double> & digest, absl::int128 index) noexcept
{
    return std::fma(static_cast<double>(index), qdigest<double>::key_resolution, digest.min);
}

double top_value(const qdigest<std::int64_t> & digest) noexcept
{
    return static_cast<double>(digest.max);
}

double top_value(const qdigest<double> & digest) noexcept
{
    const double steps = std::trunc((digest.max - digest.min) / qdigest<double>::key_resolution);
    return index_value(digest, static_cast<absl::int128>(steps));
}

// q has been clamped to [0, 1] and is not NaN. A digest that counted no
// value has no quantile, as it has no median.
template <typename T> double digest_quantile(const qdigest<T> & digest, double q)
{
    if (digest.total == 0) return null_double;
    if (q <= 0.0) return index_value(digest, digest.base);
    if (q >= 1.0) return top_value(digest);
    const auto rank = static_cast<std::uint64_t>(std::ceil(static_cast<double>(digest.total) * q));
    std::uint64_t sum = 0;
    for (const auto & node : digest.get_sorted_nodes()) {
        sum += node.count;
        if (sum >= rank) return index_value(digest, node.lower);
    }
    return top_value(digest);
}

double quantile_of(const aggregation::partial_result & result, double q)
{
    if (const auto * map = std::get_if<frequency_map<double>>(&result)) return map->quantile(q);
    if (const auto * map = std::get_if<frequency_map<std::int64_t>>(&result)) return map->quantile(q);
    if (const auto * digest = std::get_if<qdigest<std::int64_t>>(&result)) return digest_quantile(*digest, q);
    if (const auto * digest = std::get_if<qdigest<double>>(&result)) return digest_quantile(*digest, q);
    if (const auto * digest = std::get_if<tdigest>(&result)) return digest->quantile(q);
    return null_double;
}

// The quantiles at `levels` (clamped, none NaN): a map of counted values
// is read once for all of them.
void quantiles_of(const aggregation::partial_result & result, std::span<const double> levels,
                  std::span<double> answers)
{
    if (const auto * map = std::get_if<frequency_map<double>>(&result))
        return map->quantiles(levels, answers);
    if (const auto * map = std::get_if<frequency_map<std::int64_t>>(&result))
        return map->quantiles(levels, answers);
    for (std::size_t i = 0; i < levels.size(); ++i)
        answers[i] = quantile_of(result, levels[i]);
}

// The values a partial aggregate holds for its quantiles to read: a map's
// entries, one for anything else.
std::size_t held_values(const aggregation::partial_result & result) noexcept
{
    if (const auto * map = std::get_if<frequency_map<double>>(&result)) return map->counts.size();
    if (const auto * map = std::get_if<frequency_map<std::int64_t>>(&result)) return map->counts.size();
    return 1;
}

// The partial aggregates of a column cut into runs of about this many held
// values, read side by side when there are enough of them
// (util::for_each_task): a dashboard's percentiles of 5 460 groups read
// 637 000 counted values out of maps the reply's decoding left far out of
// the cache, on one thread while the others waited.
constexpr std::size_t values_per_run = 16'384;

using partial_entry = timestamped_column::partial_results_type::value_type;

// Where each run of `entries` ends, and the values they hold between them.
std::pair<std::vector<std::size_t>, std::size_t> cut_into_runs(std::span<const partial_entry * const> entries)
{
    std::vector<std::size_t> ends;
    std::size_t total = 0;
    std::size_t in_run = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t held = held_values(entries[i]->second);
        total += held;
        in_run += held;
        if (in_run >= values_per_run) {
            ends.push_back(i + 1);
            in_run = 0;
        }
    }
    if (ends.empty() || ends.back() != entries.size()) ends.push_back(entries.size());
    return {std::move(ends), total};
}

} // namespace

std::vector<std::shared_ptr<timestamped_column>>
op_quantiles(const std::shared_ptr<timestamped_column> & operand, std::span<const double> levels)
{
    const auto column = column_or_empty(operand);
    std::vector<std::shared_ptr<timestamped_column>> results;
    std::vector<yvo::detail::result_column_storage<double> *> outs;
    std::vector<double> answerable;
    for (const double q : levels) {
        auto & result = results.emplace_back(make_result_column(yvo_query_result_double));
        auto & out =
            outs.emplace_back(&std::get<yvo::detail::result_column_storage<double>>(result->storage));
        out->reserve(column->partial_results.size());
        if (!std::isnan(q)) answerable.push_back(std::clamp(q, 0.0, 1.0));
    }
    std::vector<const partial_entry *> entries;
    entries.reserve(column->partial_results.size());
    for (const auto & entry : column->partial_results)
        entries.push_back(&entry);
    // Each entry's answers at the answerable levels, in their order.
    const std::size_t width = answerable.size();
    std::vector<double> answers(entries.size() * width);
    if (width != 0) {
        const auto runs = cut_into_runs(entries);
        const std::vector<std::size_t> & ends = runs.first;
        util::for_each_task(ends.size(), runs.second, [&](std::size_t run) {
            for (std::size_t i = run == 0 ? 0 : ends[run - 1]; i < ends[run]; ++i)
                quantiles_of(entries[i]->second, answerable, std::span{answers}.subspan(i * width, width));
        });
    }
    for (std::size_t row = 0; row < entries.size(); ++row)
        for (std::size_t i = 0, a = row * width; i < levels.size(); ++i)
            outs[i]->push_back(entries[row]->first, std::isnan(levels[i]) ? null_double : answers[a++]);
    return results;
}

std::shared_ptr<timestamped_column> op_quantile(const std::shared_ptr<timestamped_column> & operand, double q)
{
    const auto column = column_or_empty(operand);
    auto result = make_result_column(yvo_query_result_double);
    auto & out = std::get<yvo::detail::result_column_storage<double>>(result->storage);
    out.reserve(column->partial_results.size());
    const bool answerable = !std::isnan(q);
    const double clamped = answerable ? std::clamp(q, 0.0, 1.0) : q;
    for (const auto & [ts, partial] : column->partial_results)
        out.push_back(ts, answerable ? quantile_of(partial, clamped) : null_double);
    return result;
}

} // namespace yvo::query
