#include "query/select/batch_load.hpp"

#include "time/interval_lists.hpp"
#include "time/row_time.hpp"

#include <algorithm>
#include <limits>

namespace yvo::query::detail {

namespace {

constexpr std::uint64_t saturating_add(std::uint64_t left, std::uint64_t right) noexcept
{
    const std::uint64_t sum = left + right;
    return sum < left ? std::numeric_limits<std::uint64_t>::max() : sum;
}

constexpr bool is_unknown(const time::interval & range) noexcept
{
    return range.begin == yvo::timespec{} && range.end == yvo::timespec{};
}

// The first multiple of `shard_size` milliseconds (counted from the epoch)
// at or after `ns` nanoseconds, saturated.
time::wide_ns round_up_to_shard(time::wide_ns ns, std::int64_t shard_size) noexcept
{
    // Up to a whole millisecond, then up to the grid.
    const time::wide_ns ms = -time::detail::wide_floor_div(-ns, time::ns_per_ms);
    time::wide_ns grid = time::detail::wide_floor_div(ms, shard_size) * shard_size;
    if (grid != ms) grid += shard_size;
    return static_cast<time::wide_ns>(time::detail::saturated(grid)) * time::ns_per_ms;
}

} // namespace

load_bounds acceptable_load_for(std::uint64_t desired) noexcept
{
    return {std::max<std::uint64_t>(1, desired / 2), std::max<std::uint64_t>(2, desired * 2)};
}

policy_batch::policy_batch(const client::transaction_token & transaction, std::uint64_t desired_load)
    : bounds_{acceptable_load_for(desired_load)}, transaction_{transaction}, desired_{desired_load}
{
}

client::batch_token & policy_batch::current()
{
    if (current_load_ < bounds_.low && !batches_.empty()) return batches_.back();
    return open_token();
}

client::batch_token & policy_batch::open_token()
{
    current_load_ = 0;
    return batches_.emplace_back(transaction_);
}

void policy_batch::add_load(std::uint64_t load) noexcept
{
    current_load_ = saturating_add(current_load_, load);
}

std::span<const base_time_type> overlapping_shards(std::int64_t shard_size, const shard_starts & shards,
                                                   const time::interval & range) noexcept
{
    const std::int64_t begin_ms = time::floor_ms(range.begin);
    const std::int64_t lowest = time::detail::saturated(static_cast<time::wide_ns>(begin_ms) - shard_size);
    const auto first = std::upper_bound(shards.begin(), shards.end(), lowest);
    const auto last = std::partition_point(
        first, shards.end(), [&range](base_time_type start) { return time::from_ms(start) < range.end; });
    return {first, last};
}

time::interval_list shard_pieces(const time::interval & query, std::int64_t shard_size,
                                 const shard_starts & shards, std::uint64_t per_piece)
{
    const auto run = overlapping_shards(shard_size, shards, query);
    if (run.empty()) return {query};
    const std::size_t step = static_cast<std::size_t>(std::clamp<std::uint64_t>(per_piece, 1, run.size()));
    time::interval_list pieces;
    pieces.reserve(run.size() / step + 1);
    yvo::timespec begin = query.begin;
    for (std::size_t first = 0; first < run.size(); first += std::min(step, run.size() - first)) {
        const std::size_t next = first + std::min(step, run.size() - first);
        yvo::timespec end = query.end;
        if (next < run.size()) {
            const time::wide_ns last_end =
                (static_cast<time::wide_ns>(run[next - 1]) + shard_size) * time::ns_per_ms;
            end = std::min(query.end, time::from_wide_ns(last_end));
        }
        if (begin < end) {
            pieces.push_back({begin, end});
            begin = end;
        }
    }
    // A run that ended before the interval's end (rounding, saturation)
    // still reaches it.
    if (pieces.empty()) return {query};
    pieces.back().end = query.end;
    return pieces;
}

time::interval_list time_pieces(const time::interval & query, const time::interval & extent,
                                std::int64_t shard_size, std::uint64_t pieces)
{
    if (is_unknown(extent)) return {query};
    const time::wide_ns inner_begin = time::to_wide_ns(std::max(query.begin, extent.begin));
    const time::wide_ns inner_end = time::to_wide_ns(std::min(query.end, extent.end));
    const time::wide_ns query_end = time::to_wide_ns(query.end);
    if (!(inner_begin < inner_end) || !(query.begin < query.end)) return {query};

    const time::wide_ns span_ms = (inner_end - inner_begin) / time::ns_per_ms;
    const time::wide_ns even = span_ms / static_cast<time::wide_ns>(std::max<std::uint64_t>(pieces, 1));
    const time::wide_ns step = std::max<time::wide_ns>(even, shard_size) * time::ns_per_ms;

    time::interval_list out;
    yvo::timespec begin = query.begin;
    for (time::wide_ns cursor = inner_begin;;) {
        const time::wide_ns next = cursor + step;
        if (next >= inner_end) break;
        const time::wide_ns cut = round_up_to_shard(next, shard_size);
        if (cut >= query_end || cut <= cursor) break;
        const yvo::timespec end = time::from_wide_ns(cut);
        out.push_back({begin, end});
        begin = end;
        cursor = cut;
    }
    out.push_back({begin, query.end});
    return out;
}

policies_batcher::policies_batcher(const client::transaction_token & transaction, std::uint64_t desired_load,
                                   const time::interval_list & intervals, const table_extent_map & statistics)
    : policy_batch{transaction, desired_load}, intervals_{intervals}, statistics_{statistics}
{
}

const shard_starts * policies_batcher::get_shards(std::string_view table) const
{
    const auto found = statistics_.find(table);
    return found == statistics_.end() ? nullptr : &found->second.buckets;
}

time::interval policies_batcher::estimate_range(std::string_view table) const
{
    const auto found = statistics_.find(table);
    return found == statistics_.end() ? time::interval{} : found->second.interval;
}

std::uint64_t policies_batcher::estimate_buckets(std::int64_t shard_size,
                                                 const shard_starts * shards) const noexcept
{
    if (shard_size == unsplittable_shard) return 1;
    if (shards == nullptr || shards->empty()) return 100;
    std::uint64_t sum = 0;
    for (const time::interval & query : intervals_)
        sum = saturating_add(sum, overlapping_shards(shard_size, *shards, query).size());
    return std::max<std::uint64_t>(sum, 1);
}

std::uint64_t policies_batcher::piece_load(std::int64_t shard_size, const shard_starts & shards,
                                           const time::interval & piece) noexcept
{
    return std::max<std::uint64_t>(1, overlapping_shards(shard_size, shards, piece).size());
}

std::uint64_t policies_batcher::interval_estimate(const time::interval & query, const time::interval & range,
                                                  std::int64_t shard_size,
                                                  std::uint64_t table_estimate) noexcept
{
    const std::int64_t buckets = time::estimate_buckets(query, range, shard_size);
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(buckets, 1)),
                                   table_estimate);
}

} // namespace yvo::query::detail
