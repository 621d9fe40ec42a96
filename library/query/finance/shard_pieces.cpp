#include "query/finance/shard_pieces.hpp"

#include "query/finance/market_data.hpp"

#include <algorithm>

namespace yvo::finance {

std::vector<time::interval> shard_pieces(const time::interval & range, std::int64_t shard_nanoseconds,
                                         std::size_t most)
{
    if (!(range.begin < range.end)) return {};
    if (shard_nanoseconds <= 0) return {range};
    const __int128 begin = to_nanoseconds(range.begin);
    const __int128 end = to_nanoseconds(range.end);
    const __int128 shard = shard_nanoseconds;
    // Shards start at the multiples of their size, before the epoch too.
    __int128 first = begin / shard * shard;
    if (first > begin) first -= shard;
    const __int128 shards = (end - first + shard - 1) / shard;
    const __int128 limit = static_cast<__int128>(std::max<std::size_t>(most, 1));
    const __int128 step = (shards + limit - 1) / limit * shard;
    std::vector<time::interval> out;
    for (__int128 start = first; start < end; start += step) {
        const __int128 from = std::max(start, begin);
        const __int128 to = std::min(start + step, end);
        out.push_back({add_nanoseconds({0, 0}, from), add_nanoseconds({0, 0}, to)});
    }
    return out;
}

} // namespace yvo::finance
