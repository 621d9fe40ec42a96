#include "client/requests/reply_analysis.hpp"
#include "log/emit.hpp"
#include "query/select/select_policy.hpp"
#include "serialization/read_view.hpp"

#include <algorithm>
#include <cstring>
#include <variant>

namespace yvo::query::detail {

namespace {

// One column's reservation is bounded, so that one huge column does not
// demand one huge block: later runs take further blocks as they need them.
constexpr std::size_t largest_column_reservation = 4 * 1024 * 1024;

using slice_values = std::vector<slice, tbb::scalable_allocator<slice>>;

void reserve_for_column(memory_arena & arena, const slice_values & values)
{
    std::size_t need = 0;
    for (const slice & value : values) {
        if (value.data() == nullptr) continue;
        need += value.size();
        if (need > largest_column_reservation) {
            need = largest_column_reservation;
            break;
        }
    }
    if (need == 0) return;
    if (arena.blocks() == nullptr || arena.blocks()->empty()) {
        arena.add_block(need);
        return;
    }
    if (arena.room() < need) arena.add_block(std::max(need, arena.blocks()->back()->size()));
}

// Values that follow each other in the reply are copied with one allocation
// and re-pointed into the copy at the same relative positions.
void copy_runs(memory_arena & arena, slice_values & values)
{
    std::size_t first = 0;
    while (first < values.size()) {
        std::size_t last = first + 1;
        while (last < values.size() && values[last].data() != nullptr &&
               values[last].data() == values[last - 1].end())
            ++last;
        const std::uint8_t * begin = values[first].data();
        const std::size_t length = begin == nullptr ? 0 : static_cast<std::size_t>(values[last - 1].end() - begin);
        if (length == 0) {
            std::fill(values.begin() + static_cast<std::ptrdiff_t>(first),
                      values.begin() + static_cast<std::ptrdiff_t>(last), slice{});
        } else {
            std::uint8_t * copy = arena.allocate(length);
            std::memcpy(copy, begin, length);
            for (std::size_t i = first; i < last; ++i) {
                const std::size_t size = values[i].size();
                values[i] = size == 0 ? slice{} : slice{copy + (values[i].data() - begin), size};
            }
        }
        first = last;
    }
}

} // namespace

void copy_values_into_arena(protocol::ts::evaluate_select_result & result)
{
    // Set elements are reached read-only: each bucket is taken out, its
    // values re-pointed, and put back at the end, which keeps the order.
    protocol::ts::select_buckets copied;
    while (!result.buckets.empty()) {
        auto node = result.buckets.extract(result.buckets.begin());
        for (auto & [index, column] : node.value().values) {
            auto * values = std::get_if<slice_values>(&column);
            if (values == nullptr || values->empty()) continue;
            reserve_for_column(result.arena, *values);
            copy_runs(result.arena, *values);
        }
        copied.insert(copied.end(), std::move(node));
    }
    result.buckets = std::move(copied);
}

void merge_bucketed_result(protocol::ts::evaluate_select_result & into, protocol::ts::evaluate_select_result && from)
{
    into.arena.merge(std::move(from.arena));
    // A multiset places each taken bucket after its equals: `into`'s come
    // first on equal base times. Nodes move; no bucket is copied.
    into.buckets.merge(from.buckets);
}

boost::system::error_code collect_bucketed_replies(client::perf_tracker & tracker,
                                                   const std::vector<chord::chord_carrier_reply> & replies,
                                                   protocol::ts::evaluate_select_result & accumulator)
{
    for (const auto & reply : replies) {
        client::record_profile(tracker, reply.result);
        if (reply.result.error.failed()) return reply.result.error;
        protocol::ts::evaluate_select_result decoded;
        serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
        if (const auto error = protocol::ts::decode_select_reply(content, decoded)) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
        copy_values_into_arena(decoded);
        accumulator.count += decoded.count;
        merge_bucketed_result(accumulator, std::move(decoded));
    }
    return {};
}

} // namespace yvo::query::detail
