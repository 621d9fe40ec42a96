#include "serialization/aggregation/partial_results_reader.hpp"

#include "serialization/aggregation/partial_result_codec.hpp"
#include "serialization/wire_size.hpp"
#include "util/row_pieces.hpp"

#include <tbb/task_arena.h>

#include <cstdint>
#include <optional>
#include <variant>

namespace yvo::serialization {
namespace {

template <typename T> constexpr std::uint8_t index_of() noexcept
{
    return static_cast<std::uint8_t>(aggregation::partial_result{T{}}.index());
}

// Steps over a frequency map of `Key` numbers as the map's codec reads it:
// the count (refused when the bytes left cannot hold it), then each
// entry's 8 key bytes and its varint of occurrences. Its entries, or none
// where the codec would fail.
template <typename Key> std::optional<std::uint64_t> step_over_counted_values(read_view & input)
{
    std::uint64_t count = 0;
    if (codec<std::uint64_t>::decode(input, count)) return std::nullopt;
    constexpr std::size_t entry_size = min_wire_size<Key>() + min_wire_size<std::uint64_t>();
    if (count_exceeds(count, entry_size, input.size())) return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Most entries: the key and one byte of occurrences, stepped over
        // at once.
        if (input.size() > sizeof(Key) && (front(input)[sizeof(Key)] & 0x80) == 0) {
            consume(input, sizeof(Key) + 1);
            continue;
        }
        Key key{};
        std::uint64_t occurrences = 0;
        if (codec<Key>::decode(input, key) || codec<std::uint64_t>::decode(input, occurrences))
            return std::nullopt;
    }
    return count;
}

// Runs of about this many map entries are decoded side by side.
constexpr std::size_t entries_per_run = 16'384;

} // namespace

boost::system::error_code partial_results_reader::read(read_view & input, aggregation::partial_result & value,
                                                       std::size_t place)
{
    const read_view start = input;
    if (!input.empty()) {
        const std::uint8_t index = *front(input);
        std::optional<std::uint64_t> entries;
        if (index == index_of<frequency_map<double>>() || index == index_of<frequency_map<std::int64_t>>()) {
            consume(input, 1);
            entries = index == index_of<frequency_map<double>>()
                          ? step_over_counted_values<double>(input)
                          : step_over_counted_values<std::int64_t>(input);
        }
        if (entries) {
            const auto size = static_cast<std::size_t>(front(input) - front(start));
            kept_.push_back({place, read_view{front(start), size}, static_cast<std::size_t>(*entries)});
            kept_entries_ += static_cast<std::size_t>(*entries);
            value = aggregation::partial_result{};
            return {};
        }
    }
    // Anything else, and a map the codec refuses (which it then reads as
    // far as it does), as the codec reads it.
    input = start;
    return codec<aggregation::partial_result>::decode(input, value);
}

boost::system::error_code partial_results_reader::finish(std::span<aggregation::partial_result> values)
{
    if (kept_.empty()) return {};
    std::vector<std::size_t> ends;
    std::size_t in_run = 0;
    for (std::size_t i = 0; i < kept_.size(); ++i) {
        in_run += kept_[i].entries;
        if (in_run >= entries_per_run || i + 1 == kept_.size()) {
            ends.push_back(i + 1);
            in_run = 0;
        }
    }
    std::vector<boost::system::error_code> errors(kept_.size());
    const auto decode_runs = [&] {
        util::for_each_task(ends.size(), kept_entries_, [&](std::size_t run) {
            for (std::size_t i = run == 0 ? 0 : ends[run - 1]; i < ends[run]; ++i) {
                read_view bytes = kept_[i].bytes;
                errors[i] = codec<aggregation::partial_result>::decode(bytes, values[kept_[i].place]);
            }
        });
    };
    // Isolated where the runs go side by side: a reply is read under its
    // policy's lock, and a thread waiting here must not take up another
    // reply's reading meanwhile.
    if (kept_entries_ >= util::parallel_block_rows)
        tbb::this_task_arena::isolate(decode_runs);
    else
        decode_runs();
    kept_.clear();
    kept_entries_ = 0;
    for (const auto & error : errors)
        if (error) return error;
    return {};
}

} // namespace yvo::serialization
