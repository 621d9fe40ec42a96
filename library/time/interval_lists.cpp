#include "time/interval_lists.hpp"

#include <algorithm>
#include <limits>

namespace yvo::time {

namespace {

constexpr std::int64_t unbounded_shard = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t ns_per_ms = 1'000'000;

// The most pieces one split makes (besides one per interval): a caller's
// ranges can span more shards than memory holds pieces, so the pieces grow
// instead.
constexpr std::uint64_t max_pieces = 1u << 16;

bool is_unsplittable(std::int64_t shard) noexcept
{
    return shard == 0 || shard == unbounded_shard;
}

// In 128 bits: the span of two far-apart caller times does not fit in 64.
__int128 span_in_ms(const timespec & begin, const timespec & end) noexcept
{
    return (__int128{end.tv_sec} - begin.tv_sec) * 1000 + (end.tv_nsec - begin.tv_nsec) / ns_per_ms;
}

// Buckets of a span, counting whole seconds only; at least 1.
std::int64_t buckets_of(const timespec & begin, const timespec & end, std::int64_t shard) noexcept
{
    if (shard == 0) return 1;
    const __int128 q = span_in_ms(begin, end) / 1000 * 1000 / shard;
    return q < 1 ? 1 : q > unbounded_shard ? unbounded_shard : static_cast<std::int64_t>(q);
}

std::int64_t saturate(__int128 v) noexcept
{
    return v > unbounded_shard ? unbounded_shard : static_cast<std::int64_t>(v);
}

// n rounded up to a whole millisecond and then up to the shard grid; n itself
// when it is on the grid already.
timespec align_up_to_shard(const timespec & n, std::int64_t shard) noexcept
{
    __int128 ms = __int128{n.tv_sec} * 1000 + n.tv_nsec / ns_per_ms;
    if (n.tv_nsec % ns_per_ms != 0) ms += 1;
    // The remainder is taken toward minus infinity so that a point before the
    // epoch also moves up to the next grid point, not past it.
    __int128 rem = ms % shard;
    if (rem == 0) return n;
    if ((rem < 0) != (shard < 0)) rem += shard;
    const __int128 aligned = ms + shard - rem;
    timespec t{static_cast<std::int64_t>(aligned / 1000),
               static_cast<std::int64_t>(aligned % 1000) * ns_per_ms};
    t.normalize(); // a negative millisecond count leaves a negative remainder
    return t;
}

void cut_interval(const interval & i, const timespec & piece_length, std::int64_t shard, interval_list & out)
{
    timespec cursor = i.begin;
    while (cursor < i.end) {
        timespec next = cursor;
        next += piece_length;
        if (next < i.end) next = align_up_to_shard(next, shard);
        // A piece that would not move the cursor (a zero or wrapped length)
        // takes the rest of the interval, so the cut always ends.
        if (!(next < i.end) || !(cursor < next)) next = i.end;
        out.push_back({cursor, next});
        cursor = next;
    }
}

} // namespace

std::int64_t estimate_buckets(const interval & i, const interval & range, std::int64_t shard) noexcept
{
    if (i.empty()) return 1;
    const timespec begin = std::max(i.begin, range.begin);
    const timespec end = std::min(i.end, range.end);
    if (!(begin < end)) return 1;
    return buckets_of(begin, end, shard);
}

std::int64_t estimate_buckets(const interval & range, const interval_list & list, std::int64_t shard) noexcept
{
    __int128 sum = 0;
    for (const interval & i : list)
        sum += estimate_buckets(i, range, shard);
    return saturate(sum);
}

std::int64_t estimate_buckets(const interval_list & list, std::int64_t shard) noexcept
{
    if (is_unsplittable(shard)) return 1;
    __int128 sum = 0;
    for (const interval & i : list)
        sum += buckets_of(i.begin, i.end, shard);
    return saturate(sum);
}

interval_list split_intervals_by_shard_size(const interval_list & list, std::int64_t shard,
                                            std::uint64_t total, std::uint64_t per_piece)
{
    if (is_unsplittable(shard) || list.empty() || per_piece == 0) return list;

    // Pieces of at least 1/max_pieces of the whole span, measured in 128
    // bits (the caller's total may have saturated).
    __int128 span_ms = 0;
    for (const interval & i : list)
        span_ms += std::max<__int128>(span_in_ms(i.begin, i.end), 0);
    const __int128 shortest_ms = span_ms / max_pieces + 1;
    const __int128 wanted_ms = std::max(__int128{per_piece} * shard, shortest_ms);
    const std::int64_t length_ms =
        wanted_ms > unbounded_shard ? unbounded_shard : static_cast<std::int64_t>(wanted_ms);
    const timespec piece_length{length_ms / 1000, length_ms % 1000 * ns_per_ms};
    interval_list out;
    out.reserve(std::min(total / per_piece, max_pieces) + list.size());
    for (const interval & i : list)
        cut_interval(i, piece_length, shard, out);
    return out;
}

interval_list split_intervals_by_shard_size(const interval_list & list, std::int64_t shard,
                                            std::uint64_t per_piece)
{
    if (is_unsplittable(shard) || list.empty()) return list;
    const std::int64_t total = estimate_buckets(list, shard);
    if (per_piece < static_cast<std::uint64_t>(total)) {
        return split_intervals_by_shard_size(list, shard, static_cast<std::uint64_t>(total), per_piece);
    }
    return list;
}

void merge_time_intervals(interval_list & list)
{
    std::erase_if(list, [](const interval & i) { return i.empty(); });
    if (list.empty()) return;
    std::ranges::sort(list);

    auto out = list.begin();
    for (auto it = std::next(list.begin()); it != list.end(); ++it) {
        if (!(out->end < it->begin)) {
            out->end = std::max(out->end, it->end);
        } else {
            *++out = *it;
        }
    }
    list.erase(std::next(out), list.end());
}

interval_list intersect_time_intervals(const interval_list & a, const interval_list & b)
{
    interval_list out;
    auto left = a.begin();
    auto right = b.begin();
    while (left != a.end() && right != b.end()) {
        const interval both{std::max(left->begin, right->begin), std::min(left->end, right->end)};
        if (both.begin < both.end) out.push_back(both);
        // The one that ends first meets nothing more of the other.
        if (left->end < right->end)
            ++left;
        else
            ++right;
    }
    return out;
}

interval_list complement_time_intervals(const interval_list & list, const interval & within)
{
    interval_list out;
    timespec from = within.begin;
    for (const interval & i : list) {
        if (from < i.begin) out.push_back({from, std::min(i.begin, within.end)});
        from = std::max(from, i.end);
        if (!(from < within.end)) break;
    }
    if (from < within.end) out.push_back({from, within.end});
    std::erase_if(out, [](const interval & i) { return !(i.begin < i.end); });
    return out;
}

} // namespace yvo::time
