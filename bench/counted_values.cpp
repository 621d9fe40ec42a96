// What the client pays for the counted values of a dashboard's percentiles,
// on one thread: the reply bench_dashboard_statements'
// latency_percentiles_statement reads at 637 000 rows (5 460 groups of a
// minute and a service, 5.7 MB of frequency maps of doubles, the same rows),
// decoded by the partial result's codec into the frequency maps the
// aggregation keeps, and read for the quantiles at 0.5, 0.95 and 0.99 of
// each group (frequency_map::quantiles). Beside each, the same bytes read
// into one flat array of (value, count) entries, and each group's entries
// sorted and run through once for the three levels: what a decoded form of
// a group's counted values other than a hash map would pay for the same
// work. `ratio` is the maps' time over the flat array's.
//   decode_beside_flat_copy        the decoding
//   quantiles_beside_their_read_out     the quantiles of the decoded groups

#include "dashboard_rows.hpp"
#include "once_through.hpp"
#include "side_by_side.hpp"

#include "records/aggregation/frequency_map.hpp"
#include "records/aggregation/partial_result.hpp"
#include "serialization/aggregation/partial_result_codec.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;

constexpr std::array levels{0.5, 0.95, 0.99};

void append_varint(std::string & out, std::uint64_t value)
{
    for (; value >= 0x80; value >>= 7)
        out += static_cast<char>((value & 0x7F) | 0x80);
    out += static_cast<char>(value);
}

struct reply
{
    std::string bytes;
    // Where each group's partial result starts.
    std::vector<std::size_t> starts;
};

// Each group's frequency map of doubles as the test node writes it: its
// distinct values with their counts, in the order of their entries' bytes.
reply dashboard_reply(std::size_t rows)
{
    using yvo::bench::dashboard::latency_ms;
    const auto step = yvo::bench::dashboard::span_ns / static_cast<std::int64_t>(rows);
    const std::uint64_t services = yvo::bench::dashboard::services.size();
    std::map<std::pair<std::int64_t, std::uint64_t>, std::map<std::uint64_t, std::uint64_t>> groups;
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::int64_t minute = static_cast<std::int64_t>(r) * step / 60'000'000'000;
        ++groups[{minute, r % services}][std::byteswap(std::bit_cast<std::uint64_t>(latency_ms(r)))];
    }
    const auto index = static_cast<char>(aggregation::partial_result{frequency_map<double>{}}.index());
    reply out;
    for (const auto & [group, counts] : groups) {
        out.starts.push_back(out.bytes.size());
        out.bytes += index;
        append_varint(out.bytes, counts.size());
        for (const auto & [key, count] : counts) {
            const std::uint64_t word = std::byteswap(key);
            out.bytes.append(reinterpret_cast<const char *>(&word), sizeof word);
            append_varint(out.bytes, count);
        }
    }
    return out;
}

// The groups decoded as the client decodes them; empty where one fails.
std::vector<aggregation::partial_result> decoded_maps(const reply & from)
{
    std::vector<aggregation::partial_result> groups(from.starts.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::size_t end = i + 1 < from.starts.size() ? from.starts[i + 1] : from.bytes.size();
        serialization::read_view input{from.bytes.data() + from.starts[i], end - from.starts[i]};
        if (serialization::codec<aggregation::partial_result>::decode(input, groups[i])) return {};
    }
    return groups;
}

using entry = std::pair<double, std::uint64_t>;

struct flat_groups
{
    std::vector<entry> entries;
    // Where each group's entries end.
    std::vector<std::size_t> ends;
};

// The same bytes read into one array, as trusted as the codec's checks
// would leave them (one-byte counts: the dashboard's groups hold fewer than
// 128 values and each value fewer than 128 times).
flat_groups flat_copy(const reply & from)
{
    flat_groups out;
    for (const std::size_t start : from.starts) {
        const char * at = from.bytes.data() + start + 1;
        const auto count = static_cast<std::uint8_t>(*at++);
        for (std::uint8_t i = 0; i < count; ++i, at += sizeof(double) + 1) {
            entry & added = out.entries.emplace_back();
            std::memcpy(&added.first, at, sizeof(double));
            added.second = static_cast<std::uint8_t>(at[sizeof(double)]);
        }
        out.ends.push_back(out.entries.size());
    }
    return out;
}

void decode_beside_flat_copy(benchmark::State & state)
{
    const reply bytes = dashboard_reply(bench::once_sized<std::size_t>(637'000));
    const auto maps = decoded_maps(bytes);
    std::size_t entries = 0;
    for (const auto & group : maps)
        entries += std::get<frequency_map<double>>(group.as_variant()).counts.size();
    if (maps.empty() || flat_copy(bytes).entries.size() != entries)
        return state.SkipWithError("the maps could not be decoded alike");
    bench::side_by_side(
        state, [&] { return decoded_maps(bytes).size(); }, [&] { return flat_copy(bytes).entries.size(); });
    state.counters["bytes"] = static_cast<double>(bytes.bytes.size());
}

void quantiles_beside_their_read_out(benchmark::State & state)
{
    const reply bytes = dashboard_reply(bench::once_sized<std::size_t>(637'000));
    const auto maps = decoded_maps(bytes);
    if (maps.empty()) return state.SkipWithError("the maps could not be decoded");
    bench::side_by_side(
        state,
        [&] {
            double sum = 0;
            std::array<double, levels.size()> answers{};
            for (const auto & group : maps) {
                std::get<frequency_map<double>>(group.as_variant()).quantiles(levels, answers);
                for (const double answer : answers)
                    sum += answer;
            }
            return sum;
        },
        [&] {
            std::vector<entry> values;
            std::size_t read = 0;
            for (const auto & group : maps) {
                const auto & counts = std::get<frequency_map<double>>(group.as_variant()).counts;
                // One walk of the map, as the quantiles make (an assign
                // from its iterators walks it twice, once to count).
                values.clear();
                values.reserve(counts.size());
                for (const auto & counted : counts)
                    values.push_back(counted);
                read += values.size();
            }
            return read;
        });
}

BENCHMARK(decode_beside_flat_copy)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(20));
BENCHMARK(quantiles_beside_their_read_out)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(20));

} // namespace YVO_FILE_ID
