#include "client/readers/range_fetch_policy.hpp"

#include "client/requests/reply_analysis.hpp"
#include "client/tables/ts_ranges.hpp"
#include "errors/kernel_error.hpp"
#include "log/emit.hpp"

#include <algorithm>
#include <iterator>

namespace yvo::client {

std::optional<std::size_t> payload_set_alternative(kernel::column_type type) noexcept
{
    using kernel::column_type;
    switch (type) {
    case column_type::blob:
    case column_type::string:
        return 0;
    case column_type::int64:
    case column_type::symbol:
        return 1;
    case column_type::double_:
        return 2;
    case column_type::timestamp:
        return 3;
    }
    return std::nullopt;
}

namespace {

template <std::size_t... I> column_payload_set empty_set(std::size_t alternative, std::index_sequence<I...>)
{
    column_payload_set set;
    ((alternative == I ? (void)set.emplace<I>() : void()), ...);
    return set;
}

// Both runs ordered by base time; on equal base times `held` stays ahead.
template <typename Set> void merge_into(Set & held, Set & decoded)
{
    auto incoming = decoded.extract_sequence();
    if (incoming.empty()) return;
    auto existing = held.extract_sequence();
    decltype(existing) merged;
    merged.reserve(existing.size() + incoming.size());
    std::merge(std::make_move_iterator(existing.begin()), std::make_move_iterator(existing.end()),
               std::make_move_iterator(incoming.begin()), std::make_move_iterator(incoming.end()),
               std::back_inserter(merged), yvo::detail::order_buckets_by_base_time{});
    held.adopt_sequence(boost::container::ordered_range, std::move(merged));
}

// The payloads of `set` at `base`.
template <typename Set> auto parts_at(Set & set, base_time_type base)
{
    typename Set::value_type key;
    key.base_time = base;
    return std::pair{set.lower_bound(key), set.upper_bound(key)};
}

// One payload of the rows of `parts` (in `order`: part and row), `matched`
// giving for each part of the first column this column's part of the same
// row times.
template <typename Payload>
Payload merged_payload(std::vector<Payload *> & parts, const std::vector<std::size_t> & matched,
                       const std::vector<std::pair<std::size_t, std::size_t>> & order)
{
    Payload out;
    out.shard_size = parts.front()->shard_size;
    out.base_time = parts.front()->base_time;
    out.time_offsets.reserve(order.size());
    out.values.reserve(order.size());
    for (const auto & [part, row] : order) {
        const Payload & from = *parts[matched[part]];
        out.time_offsets.push_back(from.time_offsets[row]);
        out.values.push_back(from.values[row]);
    }
    if constexpr (requires { out.arena; })
        for (auto * part : parts)
            out.arena.merge(std::move(part->arena));
    return out;
}

} // namespace

void merge_shard_parts(std::vector<column_payload_set> & results, const present_bucket_owner & owner)
{
    if (results.empty()) return;
    // The shared base times and the parts of the first column there.
    std::vector<base_time_type> shared;
    std::visit(
        [&](const auto & set) {
            for (auto at = set.begin(); at != set.end();) {
                auto next = std::next(at);
                if (next != set.end() && next->base_time == at->base_time) shared.push_back(at->base_time);
                while (next != set.end() && next->base_time == at->base_time)
                    ++next;
                at = next;
            }
        },
        results.front());
    for (const auto base : shared) {
        // The first column's parts give the rows and their order.
        std::vector<time_offsets_vector> times;
        std::vector<yvo::id> nodes;
        std::visit(
            [&](auto & set) {
                std::vector<const typename std::remove_cvref_t<decltype(set)>::value_type *> first;
                for (auto [at, end] = parts_at(set, base); at != end; ++at)
                    first.push_back(&*at);
                put_present_parts_last(first, base, owner,
                                       [](const auto * part) { return part->answered_by; });
                for (const auto * part : first) {
                    times.push_back(part->time_offsets);
                    nodes.push_back(part->answered_by);
                }
            },
            results.front());
        std::vector<std::pair<std::size_t, std::size_t>> order;
        for (std::size_t part = 0; part < times.size(); ++part)
            for (std::size_t row = 0; row < times[part].size(); ++row)
                order.emplace_back(part, row);
        std::ranges::stable_sort(order, [&](const auto & a, const auto & b) {
            return times[a.first][a.second] < times[b.first][b.second];
        });
        // Every column's parts matched with the first's by their times; a
        // column whose parts do not match is left as it came.
        for (auto & column : results)
            std::visit(
                [&](auto & set) {
                    using payload = typename std::remove_cvref_t<decltype(set)>::value_type;
                    std::vector<payload *> parts;
                    auto [at, end] = parts_at(set, base);
                    for (; at != end; ++at)
                        parts.push_back(const_cast<payload *>(&*at));
                    if (parts.size() != times.size()) return;
                    std::vector<std::size_t> matched(times.size(), parts.size());
                    std::vector<bool> taken(parts.size(), false);
                    for (std::size_t k = 0; k < times.size(); ++k)
                        for (std::size_t p = 0; p < parts.size(); ++p)
                            if (!taken[p] && parts[p]->answered_by == nodes[k] &&
                                parts[p]->time_offsets == times[k]) {
                                matched[k] = p;
                                taken[p] = true;
                                break;
                            }
                    if (std::ranges::find(matched, parts.size()) != matched.end()) return;
                    payload merged = merged_payload(parts, matched, order);
                    auto range = parts_at(set, base);
                    set.erase(range.first, range.second);
                    set.insert(std::move(merged));
                },
                column);
    }
}

void reset_payload_sets(const std::vector<kernel::column_mapping> & columns,
                        std::vector<column_payload_set> & results)
{
    results.clear();
    results.reserve(columns.size());
    for (const auto & column : columns)
        results.push_back(empty_set(payload_set_alternative(column.type).value_or(0),
                                    std::make_index_sequence<std::variant_size_v<column_payload_set>>{}));
}

void merge_payload_sets(std::vector<column_payload_set> & into, std::vector<column_payload_set> && from)
{
    for (std::size_t c = 0; c < into.size() && c < from.size(); ++c)
        std::visit(
            [&](auto & held) {
                using set_type = std::decay_t<decltype(held)>;
                if (auto * taken = std::get_if<set_type>(&from[c])) merge_into(held, *taken);
            },
            into[c]);
}

ts_table_get_ranges_batch_policy::ts_table_get_ranges_batch_policy(
    perf_tracker & tracker, const std::vector<kernel::column_mapping> & columns,
    std::vector<column_payload_set> & results)
    : tracker_{tracker}, columns_{columns}, results_{results}
{
    reset_payload_sets(columns, results);
}

template <std::size_t Set, std::size_t Reply>
boost::system::error_code ts_table_get_ranges_batch_policy::deserialize_and_merge_column(
    boost::asio::const_buffer content, const yvo::id & node,
    std::variant_alternative_t<Set, column_payload_set> & set)
{
    timeseries_payload_set_variant decoded;
    if (const auto error = decode_range_reply(content, Reply, decoded,
                                              kernel::make_error_code(kernel::error::internal_error)))
        return error;
    // Set elements are reached read-only; the mark is no part of their order.
    for (const auto & payload : std::get<Reply>(decoded))
        const_cast<std::remove_cvref_t<decltype(payload)> &>(payload).answered_by = node;
    const tbb::queuing_mutex::scoped_lock lock{merge_mutex_};
    merge_into(set, std::get<Reply>(decoded));
    return {};
}

boost::system::error_code
ts_table_get_ranges_batch_policy::on_success(const aliased_batch & batch,
                                             const std::vector<chord::chord_carrier_reply> & replies,
                                             const shared_buffer &)
{
    using kernel::column_type;
    for (std::size_t k = 0; k < replies.size(); ++k) {
        const auto & reply = replies[k];
        const yvo::id node = k < batch.requests.size() ? batch.requests[k].target : yvo::id{};
        record_profile(tracker_, reply.result);
        if (definition != nullptr && definition->take(reply)) continue;
        if (reply.result.error.failed()) return reply.result.error;
        const std::uint64_t position = reply.request_id;
        if (position >= columns_.size()) {
            log::emit(log::level::warning, "client id out of bound for table_get_ranges: {}/{}", position,
                      columns_.size());
            return kernel::make_error_code(kernel::error::unexpected_value);
        }
        const column_type type = columns_[position].type;
        auto & set = results_[position];
        const auto content = reply.result.content;
        boost::system::error_code error = kernel::make_error_code(kernel::error::incompatible_type);
        if (auto * bytes = std::get_if<0>(&set);
            bytes && (type == column_type::blob || type == column_type::string))
            error = deserialize_and_merge_column<0, 0>(content, node, *bytes);
        else if (auto * integers = std::get_if<1>(&set);
                 integers && (type == column_type::int64 || type == column_type::symbol))
            error = deserialize_and_merge_column<1, 2>(content, node, *integers);
        else if (auto * doubles = std::get_if<2>(&set); doubles && type == column_type::double_)
            error = deserialize_and_merge_column<2, 1>(content, node, *doubles);
        else if (auto * stamps = std::get_if<3>(&set); stamps && type == column_type::timestamp)
            error = deserialize_and_merge_column<3, 3>(content, node, *stamps);
        if (error) return error;
    }
    return {};
}

} // namespace yvo::client
