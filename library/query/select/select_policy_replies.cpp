#include "client/requests/reply_analysis.hpp"
#include "log/emit.hpp"
#include "query/select/select_policy.hpp"
#include "serialization/read_view.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <variant>
#include <vector>

namespace yvo::query::detail {

namespace {

// The bytes a reply's values take, in order, with at most this many bytes
// between two of them (a length's variable-length prefix) are copied as one
// run, and one run takes at most this many bytes: a huge column takes
// several blocks rather than one huge one.
constexpr std::size_t largest_gap_in_run = 10;
constexpr std::size_t largest_run = 4 * 1024 * 1024;

using slice_values = std::vector<slice, tbb::scalable_allocator<slice>>;

// Whether `next` can join a run that ends at `end` and began at `begin`:
// the bytes between them lie inside `source`, or there are none.
bool continues_run(const std::uint8_t * begin, const std::uint8_t * end, const slice & next,
                   slice source) noexcept
{
    if (next.data() == nullptr || next.data() < end) return false;
    if (static_cast<std::size_t>(next.end() - begin) > largest_run) return false;
    if (next.data() == end) return true;
    return static_cast<std::size_t>(next.data() - end) <= largest_gap_in_run && source.data() <= end &&
           next.data() <= source.end();
}

// Values that follow each other in the reply are copied with one allocation
// and one copy, the bytes between them included, and re-pointed into the
// copy at the same relative positions. Empty values become the null slice.
void copy_runs(memory_arena & arena, slice_values & values, slice source)
{
    std::size_t first = 0;
    while (first < values.size()) {
        const std::uint8_t * begin = values[first].data();
        if (begin == nullptr) {
            values[first++] = slice{};
            continue;
        }
        const std::uint8_t * end = values[first].end();
        std::size_t last = first + 1;
        for (; last < values.size() && continues_run(begin, end, values[last], source); ++last)
            end = values[last].end();
        const std::size_t length = static_cast<std::size_t>(end - begin);
        std::uint8_t * copy = length == 0 ? nullptr : arena.allocate(length);
        if (length != 0) std::memcpy(copy, begin, length);
        for (std::size_t i = first; i < last; ++i) {
            const std::size_t size = values[i].size();
            values[i] = size == 0 ? slice{} : slice{copy + (values[i].data() - begin), size};
        }
        first = last;
    }
}

using select_bucket = protocol::ts::detail::bucket_result;

// Names `from`'s nodes in `into`'s, adding those it lacks, and gives
// `from`'s buckets their nodes' positions there: only a bucket whose node
// moved is reached.
void adopt_nodes(protocol::ts::evaluate_select_result & into, protocol::ts::evaluate_select_result & from)
{
    std::vector<std::uint32_t> moved(from.nodes.size());
    bool kept = true;
    for (std::size_t n = 0; n < from.nodes.size(); ++n) {
        moved[n] = into.name_node(from.nodes[n]);
        kept = kept && moved[n] == n;
    }
    from.nodes.clear();
    if (kept) return;
    for (const auto & bucket : from.buckets)
        if (bucket.answered_by < moved.size())
            // Set elements are reached read-only; the position is no part of their order.
            const_cast<select_bucket &>(bucket).answered_by = moved[bucket.answered_by];
}

// Whether the buckets carry the same columns, of the same kinds, each a
// value a row: the parts of one shard that several nodes (or several
// buckets of one node) answered.
bool same_shape(const select_bucket & a, const select_bucket & b) noexcept
{
    const auto full = [](const select_bucket & bucket) {
        return std::ranges::all_of(bucket.values, [&](const auto & column) {
            return std::visit([&](const auto & values) { return values.size() == bucket.offsets.size(); },
                              column.second);
        });
    };
    return a.values.size() == b.values.size() && full(a) && full(b) &&
           std::equal(a.values.begin(), a.values.end(), b.values.begin(), [](const auto & x, const auto & y) {
               return x.first == y.first && x.second.index() == y.second.index();
           });
}

// The rows of `run` (buckets of one shard) as one bucket, in time order, or
// in reverse time order when the nodes sent them so; rows of one time keep
// the order they came in.
select_bucket merged_parts(std::vector<select_bucket> & run)
{
    const bool descending = std::ranges::any_of(run, [](const select_bucket & bucket) {
        return std::ranges::adjacent_find(bucket.offsets, std::greater<>{}) != bucket.offsets.end();
    });
    std::vector<std::pair<std::size_t, std::size_t>> order;
    for (std::size_t b = 0; b < run.size(); ++b)
        for (std::size_t r = 0; r < run[b].offsets.size(); ++r)
            order.emplace_back(b, r);
    std::ranges::stable_sort(order, [&](const auto & x, const auto & y) {
        const auto a = run[x.first].offsets[x.second];
        const auto b = run[y.first].offsets[y.second];
        return descending ? a > b : a < b;
    });
    select_bucket out;
    out.base_time = run.front().base_time;
    out.offsets.reserve(order.size());
    for (const auto & [b, r] : order)
        out.offsets.push_back(run[b].offsets[r]);
    for (const auto & [index, first] : run.front().values) {
        auto column = first;
        std::visit(
            [&]<typename Values>(Values & values) {
                values.clear();
                values.reserve(order.size());
                for (const auto & [b, r] : order)
                    values.push_back(std::get<Values>(run[b].values.find(index)->second)[r]);
            },
            column);
        out.values.emplace(index, std::move(column));
    }
    return out;
}

} // namespace

void merge_shard_parts(protocol::ts::evaluate_select_result & result,
                       const client::present_bucket_owner & owner)
{
    // A multiset of buckets by base time holds a shard's parts side by side.
    const auto in_order = [](const std::vector<select_bucket> & run) {
        std::int64_t last = std::numeric_limits<std::int64_t>::min();
        for (const auto & bucket : run)
            for (const auto offset : bucket.offsets) {
                if (offset < last) return false;
                last = offset;
            }
        return true;
    };
    protocol::ts::select_buckets merged;
    while (!result.buckets.empty()) {
        std::vector<select_bucket> run;
        const auto base = result.buckets.begin()->base_time;
        while (!result.buckets.empty() && result.buckets.begin()->base_time == base &&
               (run.empty() || same_shape(run.front(), *result.buckets.begin())))
            run.push_back(std::move(result.buckets.extract(result.buckets.begin()).value()));
        if (run.size() > 1)
            client::put_present_parts_last(run, base, owner,
                                           [&](const select_bucket & part) { return result.node_of(part); });
        if (run.size() > 1 && !in_order(run)) {
            merged.insert(merged.end(), merged_parts(run));
            continue;
        }
        for (auto & bucket : run)
            merged.insert(merged.end(), std::move(bucket));
    }
    result.buckets = std::move(merged);
}

void copy_values_into_arena(protocol::ts::evaluate_select_result & result, slice source)
{
    // Set elements are reached read-only: each bucket is taken out, its
    // values re-pointed, and put back at the end, which keeps the order.
    protocol::ts::select_buckets copied;
    while (!result.buckets.empty()) {
        auto node = result.buckets.extract(result.buckets.begin());
        for (auto & [index, column] : node.value().values) {
            auto * values = std::get_if<slice_values>(&column);
            if (values == nullptr || values->empty()) continue;
            copy_runs(result.arena, *values, source);
        }
        copied.insert(copied.end(), std::move(node));
    }
    result.buckets = std::move(copied);
}

void merge_bucketed_result(protocol::ts::evaluate_select_result & into,
                           protocol::ts::evaluate_select_result && from)
{
    into.arena.merge(std::move(from.arena));
    into.held_replies.insert(into.held_replies.end(), std::make_move_iterator(from.held_replies.begin()),
                             std::make_move_iterator(from.held_replies.end()));
    from.held_replies.clear();
    adopt_nodes(into, from);
    // A multiset places each taken bucket after its equals: `into`'s come
    // first on equal base times. Nodes move; no bucket is copied.
    into.buckets.merge(from.buckets);
}

void reverse_bucket_rows(protocol::ts::evaluate_select_result & result)
{
    // Set elements are reached read-only: each bucket is taken out and put
    // back at the end, which keeps the order of the buckets.
    protocol::ts::select_buckets reversed;
    while (!result.buckets.empty()) {
        auto node = result.buckets.extract(result.buckets.begin());
        auto & bucket = node.value();
        std::reverse(bucket.offsets.begin(), bucket.offsets.end());
        for (auto & [index, column] : bucket.values)
            std::visit([](auto & values) { std::reverse(values.begin(), values.end()); }, column);
        reversed.insert(reversed.end(), std::move(node));
    }
    result.buckets = std::move(reversed);
}

boost::system::error_code collect_bucketed_replies(client::perf_tracker & tracker,
                                                   const client::aliased_batch & batch,
                                                   const std::vector<chord::chord_carrier_reply> & replies,
                                                   const shared_buffer & received,
                                                   protocol::ts::evaluate_select_result & accumulator)
{
    bool holds_received = false;
    for (std::size_t k = 0; k < replies.size(); ++k) {
        const auto & reply = replies[k];
        client::record_profile(tracker, reply.result);
        if (reply.result.error.failed()) return reply.result.error;
        // The reply's buckets are given its node's position in the
        // accumulator as they are read: folding them in then reaches none.
        const std::uint32_t position =
            accumulator.name_node(k < batch.requests.size() ? batch.requests[k].target : yvo::id{});
        protocol::ts::evaluate_select_result decoded;
        serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
        if (const auto error = protocol::ts::decode_select_reply(content, decoded, position)) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
        const slice content_bytes{reply.result.content.data(), reply.result.content.size()};
        if (protocol::ts::holds_reply_rather_than_copying(received, content_bytes, decoded.viewed_bytes)) {
            if (!holds_received) decoded.held_replies.push_back(received);
            holds_received = true;
        } else {
            copy_values_into_arena(decoded, content_bytes);
        }
        decoded.nodes = accumulator.nodes;
        accumulator.count += decoded.count;
        merge_bucketed_result(accumulator, std::move(decoded));
    }
    return {};
}

} // namespace yvo::query::detail
