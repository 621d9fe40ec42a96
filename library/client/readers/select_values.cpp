#include "client/readers/select_values.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/definition_beside_read.hpp"
#include "client/readers/move_watch_beside_read.hpp"
#include "client/readers/oversize_answers.hpp"
#include "client/readers/select_request.hpp"
#include "client/readers/symbol_table_cache.hpp"
#include "client/requests/grouped_batch_run.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/tables/ordered_batch.hpp"
#include "errors/client_error.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "errors/serialization_error.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "time/interval_lists.hpp"
#include "time/row_time.hpp"
#include "util/huge_pages.hpp"
#include "util/row_pieces.hpp"
#include "util/variant_columns.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::client {

namespace {

using protocol::ts::detail::bucket_result;

constexpr std::string_view unknown_symbol = "(unknown)";
constexpr std::uint64_t desired_load_factor_minimum = 1;

// Inserts `values` at row `row` of `out`; an output shorter than the rows
// already placed cannot take them.
template <typename Output, typename Values>
void insert_rows(Output & out, std::size_t row, const Values & values)
{
    if (row > out.size()) throw std::out_of_range("the output column is shorter than the timestamps");
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(row), values.begin(), values.end());
}

// The same for values of the output's own type that are no longer needed:
// an output without rows (the first bucket, mostly the only one) takes them
// whole instead of a copy.
template <typename Output> void insert_rows(Output & out, std::size_t row, Output && values)
{
    if (row == 0 && out.empty()) {
        out = std::move(values);
        return;
    }
    insert_rows(out, row, std::as_const(values));
}

// The rows of every output in time order, rows of one time as they were
// placed: a shard that several nodes answered (its buckets on several
// nodes, client/tables/ttl_move.hpp) came in one block a node. Called only
// where a bucket was placed so (select_batch_policy::placed_out_of_order):
// the look at every row's time alone cost a random reader's fetch of a
// million rows a fifth of its time.
void order_rows_by_time(std::vector<output_column> & outputs)
{
    const auto & times = std::get<select_output<yvo::timespec>>(outputs.at(0));
    if (std::ranges::is_sorted(times)) return;
    std::vector<std::size_t> order(times.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    for (auto & output : outputs)
        std::visit(
            [&](auto & values) {
                if (values.size() != order.size()) return;
                std::remove_cvref_t<decltype(values)> sorted;
                sorted.reserve(values.size());
                for (const auto row : order)
                    sorted.push_back(std::move(values[row]));
                values = std::move(sorted);
            },
            output);
}

// Points the texts at copies of their bytes in the arena, all in one block:
// the views of a reply die with it. An empty or null text becomes the null
// view, as a clone makes it. The texts are measured and copied in pieces side
// by side, each piece's copies where the pieces before it end.
void copy_into_arena(memory_arena & arena, select_output<slice> & texts)
{
    std::vector<std::size_t> piece_start(util::row_piece_count(texts.size()) + 1, 0);
    util::for_each_row_piece(texts.size(), [&](std::size_t k, std::size_t begin, std::size_t end) {
        std::size_t bytes = 0;
        for (std::size_t r = begin; r < end; ++r)
            if (texts[r].data() != nullptr) bytes += texts[r].size();
        piece_start[k + 1] = bytes;
    });
    std::partial_sum(piece_start.begin(), piece_start.end(), piece_start.begin());
    std::uint8_t * const block = piece_start.back() == 0 ? nullptr : arena.allocate(piece_start.back());
    util::for_each_row_piece(texts.size(), [&](std::size_t k, std::size_t begin, std::size_t end) {
        std::uint8_t * at = block == nullptr ? nullptr : block + piece_start[k];
        for (std::size_t r = begin; r < end; ++r) {
            slice & text = texts[r];
            if (text.data() == nullptr || text.empty()) {
                text = {};
                continue;
            }
            std::memcpy(at, text.data(), text.size());
            text = {at, text.size()};
            at += text.size();
        }
    });
}

// The row times of a bucket, computed side by side in pieces (a million of
// them took one thread longer than receiving them); false when an offset
// goes back. Each piece also compares its first offset with the one before
// it, so that the offsets are read once for both.
bool row_times_in_order(const bucket_result & bucket, select_output<yvo::timespec> & times)
{
    const auto & offsets = bucket.offsets;
    util::reserve_large(times, offsets.size());
    times.resize(offsets.size());
    std::atomic<bool> in_order{true};
    util::for_each_row_piece(offsets.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        time::row_time_cursor cursor{bucket.base_time};
        std::int64_t previous = offsets[begin == 0 ? 0 : begin - 1];
        bool ordered = true;
        for (std::size_t r = begin; r < end; ++r) {
            ordered &= previous <= offsets[r];
            previous = offsets[r];
            times[r] = cursor.at(offsets[r]);
        }
        if (!ordered) in_order.store(false, std::memory_order_relaxed);
    });
    return in_order.load(std::memory_order_relaxed);
}

std::size_t value_count(const protocol::ts::detail::select_column_values & values) noexcept
{
    return std::visit([](const auto & list) { return list.size(); }, values);
}

void empty_outputs(std::vector<output_column> & outputs)
{
    for (auto & column : outputs)
        std::visit([](auto & list) { list.clear(); }, column);
}

// Nothing may view the arena once the outputs are empty.
void start_afresh(select_context & context, std::vector<output_column> & outputs)
{
    empty_outputs(outputs);
    context.arena = memory_arena{};
    context.held_replies.clear();
}

yvo_error_t select_in_one_batch(client_information & information, select_batch_policy & policy,
                                const time::interval_list & intervals,
                                const query::conditional_expression & where)
{
    batch_token token{information.token};
    const auto message = policy.create_message(intervals, where);
    if (const auto code = prepare_ordered_batch(token, message); is_failure(code)) return code;
    if (auto * definition = policy.context.definition_beside)
        definition->queue_ordered(token, policy.context.table);
    return run_select_batch(information.client, token, policy, [&](batch_token & grouped) {
        if (auto * watch = policy.context.move_watch_beside) watch->queue(grouped);
    });
}

// Consecutive pieces share a batch while their shards add up to at most
// `per_batch`: the pieces of one long range fill a batch each, while the many
// short ranges of a read narrowed to the shards that hold rows share them.
std::vector<time::interval_list> batches_of(const time::interval_list & pieces, std::int64_t shard_size,
                                            std::uint64_t per_batch)
{
    std::vector<time::interval_list> batches;
    std::uint64_t in_last = 0;
    for (const auto & piece : pieces) {
        const auto shards = static_cast<std::uint64_t>(
            std::max<std::int64_t>(time::estimate_buckets({piece}, shard_size), 1));
        if (batches.empty() || in_last + shards > per_batch) {
            batches.emplace_back();
            in_last = 0;
        }
        batches.back().push_back(piece);
        in_last += shards;
    }
    return batches;
}

// One batch per group of pieces, all in flight at once, on the ring in its
// own order.
yvo_error_t select_in_pieces(client_information & information, select_batch_policy & policy,
                             const std::vector<time::interval_list> & pieces,
                             const query::conditional_expression & where)
{
    using completion = grouped_completion<node_client_base, select_batch_policy>;
    using sender_type = async_sender<node_client_base, completion>;
    auto & handle = information.client;

    std::vector<std::unique_ptr<batch_token>> tokens;
    tokens.reserve(pieces.size());
    for (const auto & piece : pieces) {
        auto & token = *tokens.emplace_back(std::make_unique<batch_token>(information.token));
        const auto message = policy.create_message(piece, where);
        if (const auto code = prepare_ordered_batch(token, message); is_failure(code)) {
            log::emit(log::level::error, "cannot make request: {}", error_string(code));
            return code;
        }
        // Once a read: the first batch takes it.
        if (auto * definition = policy.context.definition_beside)
            definition->queue_ordered(token, policy.context.table);
        if (const auto error =
                queue_operations_grouped(token.ordered_batch, token, on_error_behaviour::stop)) {
            log::emit(log::level::error, "cannot queue request: {}", error.message());
            return map_error(error, yvo_e_origin_system_local);
        }
        if (auto * watch = policy.context.move_watch_beside) watch->queue(token);
    }

    const auto nodes = information.token.ring.list_nodes();
    std::vector<std::unique_ptr<sender_type>> senders;
    senders.reserve(tokens.size());
    const auto deadline = sender_type::deadline_in(handle.grouped_timeout_ms());
    if (!nodes.empty()) {
        for (auto & token : tokens) {
            auto & sender = *senders.emplace_back(std::make_unique<sender_type>());
            if (const auto error = run_requests_grouped_on_ring(handle, sender, *token, nodes, policy)) {
                const yvo_error_t code = map_error(error, yvo_e_origin_system_local);
                if (is_failure(code)) {
                    for (auto & started : senders)
                        started->cancel_all();
                    return code;
                }
                break;
            }
        }
    }
    return wait_for_every_sender_until(senders, deadline);
}

// Empty columns of the outputs' kinds, for the rows of one piece.
std::vector<output_column> empty_like(const std::vector<output_column> & outputs)
{
    std::vector<output_column> empty;
    empty.reserve(outputs.size());
    for (const auto & column : outputs)
        empty.push_back(std::visit(
            [](const auto & list) { return output_column{std::remove_cvref_t<decltype(list)>{}}; }, column));
    return empty;
}

// A read some node answered with more than the input buffer takes, asked
// again from no row, its ranges as one piece on its own, a piece whose answer
// does not fit cut in two until it does, the pieces that fit keeping their
// rows (oversize_answers.hpp): the halves of the ranges that hold no row come
// back at once, so that a read of decades meets its rows in a few cuts. The
// texts the rows view stay in the context's arena and held replies for every
// piece.
yvo_error_t select_in_smaller_pieces(client_information & information, select_batch_policy & policy,
                                     time::interval_list intervals,
                                     const query::conditional_expression & where)
{
    log::emit(log::level::info,
              "read of table '{}': a node's answer is larger than the client's input buffer; asking again in "
              "smaller pieces",
              policy.context.table.name);
    start_afresh(policy.context, policy.outputs);
    // Pieces cut in two come back in the order their answers fit, not in
    // time order: the rows are put in order once all are in.
    policy.placed_out_of_order = true;
    return read_in_fitting_pieces(
        information.client, policy.context.table.name, std::move(intervals),
        [&](const time::interval_list & piece) {
            std::vector<output_column> rows = empty_like(policy.outputs);
            select_batch_policy piece_policy{policy.tracker, policy.context, {}, rows};
            const yvo_error_t code = select_in_one_batch(information, piece_policy, piece, where);
            if (code == yvo_e_ok) util::append_column_values(policy.outputs, rows);
            return code;
        });
}

} // namespace

void select_batch_policy::range_values_extractor::operator()(
    const std::vector<std::int64_t, tbb::scalable_allocator<std::int64_t>> & values) const
{
    auto & output = outputs.at(position);
    if (auto * integers = std::get_if<select_output<std::int64_t>>(&output))
        return insert_rows(*integers, row, values);
    auto & texts = std::get<select_output<slice>>(output);
    const auto table_name = context.output_symbol_tables.find(position);
    if (table_name == context.output_symbol_tables.end()) return;
    const auto table = context.symbol_tables.find(table_name->second);
    if (table == context.symbol_tables.end()) return;
    const auto & symbols = table->second.symbols;
    select_output<slice> placed;
    placed.reserve(values.size());
    for (const auto code : values) {
        if (code == sym::null_code) {
            placed.emplace_back();
            continue;
        }
        const auto found = symbols.find(code);
        if (found == symbols.end()) {
            context.unknown_codes[table_name->second].insert(code);
            placed.emplace_back(unknown_symbol);
            continue;
        }
        std::string_view text = found->second;
        if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
        placed.emplace_back(text);
    }
    insert_rows(texts, row, placed);
}

protocol::ts::evaluate_select
select_batch_policy::create_message(const time::interval_list & intervals,
                                    const query::conditional_expression & where) const
{
    return make_select_message(context, intervals, where);
}

boost::system::error_code
select_batch_policy::on_success(const aliased_batch & batch,
                                const std::vector<chord::chord_carrier_reply> & replies,
                                const shared_buffer & received)
{
    bool holds_received = false;
    for (std::size_t k = 0; k < replies.size(); ++k) {
        const auto & reply = replies[k];
        record_profile(tracker, reply.result);
        if (context.definition_beside != nullptr && context.definition_beside->take(reply)) continue;
        if (context.move_watch_beside != nullptr && context.move_watch_beside->take(reply)) continue;
        if (reply.result.error.failed()) return reply.result.error;
        protocol::ts::evaluate_select_result result;
        serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
        if (const auto error = protocol::ts::decode_select_reply(content, result)) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
        if (result.buckets.empty()) continue;
        // Every bucket of the reply names the node at position 0.
        if (k < batch.requests.size()) result.nodes.front() = batch.requests[k].target;
        // The texts view the received bytes: holding those spares copying
        // the texts where they are most of the reply, as a bulk read does.
        const bool held = protocol::ts::holds_reply_rather_than_copying(
            received, {reply.result.content.data(), reply.result.content.size()}, result.viewed_bytes);
        const tbb::queuing_mutex::scoped_lock lock{mutex};
        try {
            if (held && !holds_received) context.held_replies.push_back(received);
            holds_received = holds_received || held;
            if (const auto error = place_reply(result, held)) return error;
        } catch (const std::exception & failure) {
            log::emit(log::level::error, "got an exception in the select policy: {}", failure.what());
            return make_error_code(error::partial_failure);
        }
    }
    return {};
}

// A reply is checked whole before any of its rows is placed, so that a bad
// one leaves the outputs as the replies before it left them; the bucket's
// row times are computed on the way.
boost::system::error_code select_batch_policy::check_bucket(const bucket_result & bucket,
                                                            select_output<yvo::timespec> & times) const
{
    if (bucket.offsets.empty()) return {};
    if (!row_times_in_order(bucket, times)) {
        log::emit(log::level::error, "got unsorted time offsets in the bucket for table {}",
                  context.table.name);
        return serialization::make_error_code(serialization::error::unsupported);
    }
    for (const auto & [column, position] : context.output_positions) {
        const auto found = bucket.values.find(column);
        if (found == bucket.values.end()) return map_error(yvo_e_internal_local);
        if (const auto count = value_count(found->second); count != bucket.offsets.size()) {
            log::emit(log::level::error, "got {} values for {} rows in column {} of table {}", count,
                      bucket.offsets.size(), column, context.table.name);
            return serialization::make_error_code(serialization::error::inconsistent_result);
        }
    }
    return {};
}

bool select_batch_policy::meets_placed_part(const select_output<yvo::timespec> & times, std::size_t row,
                                            std::int64_t base) const
{
    const time::wide_ns begin = static_cast<time::wide_ns>(base) * time::ns_per_ms;
    const time::wide_ns end = begin + static_cast<time::wide_ns>(context.info.shard_size) * time::ns_per_ms;
    return (row < times.size() && time::to_wide_ns(times[row]) < end) ||
           (row > 0 && time::to_wide_ns(times[row - 1]) >= begin);
}

boost::system::error_code select_batch_policy::place_reply(protocol::ts::evaluate_select_result & result,
                                                           bool held)
{
    // Per bucket, in the set's order, its row times.
    std::vector<select_output<yvo::timespec>> bucket_times(result.buckets.size());
    std::size_t b = 0;
    for (const auto & bucket : result.buckets)
        if (const auto error = check_bucket(bucket, bucket_times[b++])) return error;
    auto & times = std::get<select_output<yvo::timespec>>(outputs.at(0));
    for (b = 0; !result.buckets.empty(); ++b) {
        // Taken out in time order, so that its values can be moved.
        auto node = result.buckets.extract(result.buckets.begin());
        auto & bucket = node.value();
        if (bucket.offsets.empty()) continue;
        // Before rows already placed at the same time.
        auto row = static_cast<std::size_t>(
            std::lower_bound(times.begin(), times.end(), bucket_times[b].front()) - times.begin());
        // A bucket next to rows of its shard meets the part another node
        // gave: the part of the present bucket's owner goes after the
        // shard's rows up to its last time, another before them from its
        // first.
        const bool meets = meets_placed_part(times, row, bucket.base_time);
        met_parts = met_parts || meets;
        if (owner != nullptr && meets && result.node_of(bucket) == (*owner)(bucket.base_time))
            row = static_cast<std::size_t>(
                std::upper_bound(times.begin(), times.end(), bucket_times[b].back()) - times.begin());
        // Where it reaches past the rows beside it, the rows are put in
        // time order (a stable sort, which keeps that order at each time)
        // once all are in.
        if ((row < times.size() && times[row] < bucket_times[b].back()) ||
            (row > 0 && bucket_times[b].front() < times[row - 1]))
            placed_out_of_order = true;
        insert_rows(times, row, std::move(bucket_times[b]));
        for (const auto & [column, position] : context.output_positions) {
            auto & values = bucket.values.find(column)->second;
            try {
                place_column(std::move(values), position, row, held);
            } catch (const std::exception & failure) {
                log::emit(log::level::error, "got an exception while working on column {}: {}", column,
                          failure.what());
                return map_error(yvo_e_internal_local);
            }
        }
    }
    return {};
}

void select_batch_policy::place_column(protocol::ts::detail::select_column_values && values,
                                       std::uint64_t position, std::size_t row, bool held)
{
    switch (values.index()) {
    case 2: {
        auto & integers = std::get<2>(values);
        if (auto * out = std::get_if<select_output<std::int64_t>>(&outputs.at(position)))
            return insert_rows(*out, row, std::move(integers));
        return range_values_extractor{context, outputs, position, row}(integers);
    }
    case 3:
        return insert_rows(std::get<select_output<yvo::timespec>>(outputs.at(position)), row,
                           std::move(std::get<3>(values)));
    case 1:
        return insert_rows(std::get<select_output<double>>(outputs.at(position)), row,
                           std::move(std::get<1>(values)));
    default: {
        auto & texts = std::get<0>(values);
        if (!held) copy_into_arena(context.arena, texts);
        insert_rows(std::get<select_output<slice>>(outputs.at(position)), row, std::move(texts));
    }
    }
}

namespace {

// One read of `intervals`; `in_parts` tells whether a shard came in parts
// from several nodes.
yvo_error_t select_data_once(client_information & information, select_context & context,
                             std::vector<output_column> & outputs, time::interval_list intervals,
                             bool & in_parts)
{
    const auto where = filter_intervals(intervals, query::clone(context.where));
    if (intervals.empty()) {
        // A success leaves no row of an earlier call behind.
        start_afresh(context, outputs);
        return yvo_e_ok;
    }
    auto & handle = information.client;
    const auto shard_size = static_cast<std::int64_t>(context.info.shard_size);
    const auto estimate = time::estimate_buckets(intervals, shard_size);
    const std::uint64_t max_load = handle.client_max_batch_load();
    const std::uint64_t desired_load = std::max(max_load, desired_load_factor_minimum);
    const present_bucket_owner owner{information.token.ring, context.table.name,
                                     static_cast<std::int64_t>(context.info.shard_size),
                                     static_cast<std::int64_t>(context.info.ttl)};
    select_batch_policy policy{handle.perf(), context, {}, outputs};
    policy.owner = &owner;
    start_afresh(context, outputs);
    yvo_error_t code = yvo_e_ok;
    if (static_cast<std::uint64_t>(std::max<std::int64_t>(estimate, 0)) < desired_load) {
        code = select_in_one_batch(information, policy, intervals, where);
    } else {
        const auto pieces = time::split_intervals_by_shard_size(
            intervals, shard_size, static_cast<std::uint64_t>(estimate), desired_load);
        code = select_in_pieces(information, policy, batches_of(pieces, shard_size, desired_load), where);
    }
    if (code == yvo_e_network_inbuf_too_small)
        code = select_in_smaller_pieces(information, policy, std::move(intervals), where);
    if (!is_failure(code) && policy.placed_out_of_order) order_rows_by_time(outputs);
    in_parts = policy.met_parts;
    return code;
}

} // namespace

namespace {

// Asks the symbol tables for the codes the last read did not know, and adds
// those they hold to the context's (whose texts the read's rows view, and
// stay); whether one was learned (the read is then made again).
bool learned_unknown_codes(client_information & information, select_context & context)
{
    auto unknown = std::exchange(context.unknown_codes, {});
    bool learned = false;
    for (const auto & [name, codes] : unknown) {
        sym::symbol_table_cache cache{information.client, name};
        if (is_failure(cache.resolve_codes(sym::code_set{codes.begin(), codes.end()}))) continue;
        auto & known = context.symbol_tables[name];
        const auto view = cache.mappings();
        for (const auto code : codes)
            if (const auto found = view->code_to_symbol.find(code); found != view->code_to_symbol.end()) {
                known.symbols.emplace(code, found->second);
                known.codes.emplace(found->second, code);
                learned = true;
            }
    }
    return learned;
}

} // namespace

yvo_error_t select_data(client_information & information, select_context & context,
                        std::vector<output_column> & outputs, time::interval_list intervals,
                        ttl_changed_during_read on_change)
{
    if (!select_context_usable(context)) return yvo_e_internal_local;
    bool in_parts = false;
    context.unknown_codes.clear();
    yvo_error_t code = select_data_once(information, context, outputs, intervals, in_parts);
    // The symbol tables were loaded when the selection was prepared: a code
    // added since is learned, and the rows read again with it.
    if (!is_failure(code) && learned_unknown_codes(information, context))
        code = select_data_once(information, context, outputs, intervals, in_parts);
    if (is_failure(code) || !in_parts) return code;
    // The parts were ordered by the owner of the bucket that the time to
    // live the context was made with names: one another client changed
    // since names the earlier bucket. Only a read that met a shard in parts
    // asks, parts that meet without reaching past each other too (rows of
    // one time in each).
    auto [schema, error] = information.client.ts_get_table_info(context.table, read_from_cache::no);
    const auto present = static_cast<std::uint64_t>(schema.root().ttl.count());
    if (is_failure(error) || present == context.info.ttl) return code;
    log::emit(log::level::info,
              "read of table '{}': a shard came in parts and its time to live changed from {} s to {} s "
              "since the read was prepared; reading again under the present one",
              context.table.name, context.info.ttl, present);
    context.info.ttl = present;
    if (on_change == ttl_changed_during_read::read_again) {
        start_afresh(context, outputs);
        return yvo_e_conflict;
    }
    return select_data_once(information, context, outputs, std::move(intervals), in_parts);
}

} // namespace yvo::client
