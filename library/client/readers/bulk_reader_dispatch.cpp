// The passes of a table reader: per-shard requests grouped per node, the
// replies decoded and merged by base time, and the end of each pass that
// moves its rows into the reader.

#include "client/readers/bulk_reader.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/coalesced_buckets.hpp"
#include "client/readers/definition_beside_read.hpp"
#include "client/readers/late_read_retries.hpp"
#include "client/readers/listed_shards_kept.hpp"
#include "client/readers/read_definition_check.hpp"
#include "client/readers/shard_part_order.hpp"
#include "client/readers/symbol_texts.hpp"
#include "client/requests/batch_policies.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/grouped_batch_run.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/requests/reply_analysis.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "records/entries/alias.hpp"
#include "records/entries/bucket_names.hpp"
#include "time/row_time.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace yvo::client {

namespace detail {

namespace {

bool ordered_by_base_time(const protocol::ts::bulk_reply::decoded_bucket & a,
                          const protocol::ts::bulk_reply::decoded_bucket & b) noexcept
{
    return a.base_time < b.base_time;
}

} // namespace

boost::system::error_code collect_bucketed_reply(perf_tracker * tracker,
                                                 const chord::chord_carrier_reply & reply,
                                                 const yvo::id & node, const shared_buffer & data,
                                                 protocol::ts::bulk_reader_result & into,
                                                 std::uint64_t & rows)
{
    if (tracker != nullptr) record_profile(*tracker, reply.result);
    if (reply.result.error.failed()) return reply.result.error;
    protocol::ts::bulk_reader_result fresh;
    const slice payload{reply.result.content.data(), reply.result.content.size()};
    if (const auto error = protocol::ts::decode_bulk_reader_reply(payload, fresh.buckets)) {
        log::emit(log::level::error, "could not deserialize entry: {}", error.message());
        return error;
    }
    // A node answers its buckets in order: sorting is then one pass.
    if (!std::ranges::is_sorted(fresh.buckets, ordered_by_base_time))
        std::ranges::stable_sort(fresh.buckets, ordered_by_base_time);
    for (auto & bucket : fresh.buckets) {
        bucket.owner = data;
        bucket.answered_by = node;
        rows += bucket.time_offsets.size();
    }
    if (into.buckets.empty()) {
        into.buckets = std::move(fresh.buckets);
        return {};
    }
    into.buckets.insert(into.buckets.end(), std::make_move_iterator(fresh.buckets.begin()),
                        std::make_move_iterator(fresh.buckets.end()));
    return {};
}

void merge_bucketed_result(protocol::ts::bulk_reader_result & into, protocol::ts::bulk_reader_result && from)
{
    if (from.buckets.empty()) return;
    if (into.buckets.empty()) {
        into.buckets = std::move(from.buckets);
        return;
    }
    const std::size_t held = into.buckets.size();
    into.buckets.insert(into.buckets.end(), std::make_move_iterator(from.buckets.begin()),
                        std::make_move_iterator(from.buckets.end()));
    from.buckets.clear();
    merge_bucket_runs(into.buckets, {held, into.buckets.size()});
}

void merge_bucket_runs(std::vector<protocol::ts::bulk_reply::decoded_bucket> & buckets,
                       std::vector<std::size_t> ends)
{
    // Neighbouring runs merged in pairs, round after round: every bucket
    // moves once a round, and a merge of neighbours keeps the earlier run's
    // buckets first on equal base times (std::inplace_merge is stable).
    std::erase_if(ends, [&, last = std::size_t{0}](std::size_t end) mutable {
        const bool empty = end == last;
        last = end;
        return empty;
    });
    while (ends.size() > 1) {
        std::size_t kept = 0;
        std::size_t begin = 0;
        for (std::size_t k = 0; k < ends.size(); k += 2) {
            if (k + 1 < ends.size()) {
                const auto first = buckets.begin() + static_cast<std::ptrdiff_t>(begin);
                const auto middle = buckets.begin() + static_cast<std::ptrdiff_t>(ends[k]);
                const auto last = buckets.begin() + static_cast<std::ptrdiff_t>(ends[k + 1]);
                // Runs already in order, as a node's consecutive shards
                // are, need no move.
                if (ordered_by_base_time(*middle, *(middle - 1)))
                    std::inplace_merge(first, middle, last, ordered_by_base_time);
                begin = ends[k + 1];
            } else {
                begin = ends[k];
            }
            ends[kept++] = begin;
        }
        ends.resize(kept);
    }
}

protocol::ts::bulk_reader_result ts_bulk_reader_policy::take()
{
    protocol::ts::bulk_reader_result result;
    std::vector<std::vector<protocol::ts::bulk_reply::decoded_bucket>> taken;
    {
        const std::lock_guard lock{mutex};
        taken = std::exchange(groups, {});
    }
    if (taken.size() == 1) {
        result.buckets = std::move(taken.front());
        return result;
    }
    std::size_t total = 0;
    for (const auto & group : taken)
        total += group.size();
    result.buckets.reserve(total);
    std::vector<std::size_t> ends;
    ends.reserve(taken.size());
    for (auto & group : taken) {
        result.buckets.insert(result.buckets.end(), std::make_move_iterator(group.begin()),
                              std::make_move_iterator(group.end()));
        ends.push_back(result.buckets.size());
    }
    merge_bucket_runs(result.buckets, std::move(ends));
    return result;
}

void ts_bulk_reader_policy::clear()
{
    const std::lock_guard lock{mutex};
    groups.clear();
    row_count = 0;
}

ts_bulk_reader_policy::folded_mark ts_bulk_reader_policy::mark()
{
    const std::lock_guard lock{mutex};
    return {groups.size(), row_count};
}

void ts_bulk_reader_policy::roll_back(folded_mark to)
{
    const std::lock_guard lock{mutex};
    groups.resize(std::min(groups.size(), to.groups));
    row_count = to.rows;
}

} // namespace detail

void table_reader::clear_pending()
{
    pending_.clear();
    pending_buffers_.clear();
    pending_reads_.clear();
}

yvo_error_t table_reader::add_message(const protocol::ts::bulk_reader & message, std::size_t first_piece)
{
    // The shard that holds the first range's begin, floored like every
    // shard cut (truncation would address times before 1970 to the shard
    // after theirs).
    const std::int64_t base = time::shard_start(message.ranges.front().begin, shard_size_);
    const std::string suffix = format_ts_alias_suffix(shard_size_, ttl_);
    const auto alias =
        compute_ts_bucket_alias(slice{std::string_view{name_}}, base, slice{std::string_view{suffix}});
    // A read routed by a node answers the rows of every bucket of the table
    // the node holds in the ranges (one routed by a bucket's name, that
    // bucket's alone): the shard is asked of each node that listed it, once,
    // as a rule the one that owns the bucket's name, and without a listing of
    // the owner. Buckets a node holds under an earlier time to live are read
    // too.
    const auto add = [&](const yvo::id & target) -> yvo_error_t {
        auto [error, request, owner] =
            make_carrier_request(target, message, chord::request_properties{}, pending_.size(),
                                 transaction_.uuid, chord::carrier_type::none);
        if (error) return map_error(error, yvo_e_origin_system_local);
        pending_.aliases.push_back(alias.name);
        pending_.requests.push_back(std::move(request));
        pending_buffers_.push_back(std::move(owner));
        pending_reads_.push_back({target, first_piece, message.ranges.size()});
        return yvo_e_ok;
    };
    bool listed = false;
    yvo_error_t code = yvo_e_ok;
    holders_.for_each_holder(base, [&](const yvo::id & node) {
        if (is_failure(code)) return;
        listed = true;
        code = add(node);
    });
    if (listed) return code;
    const auto owner = transaction_.ring.find_successor(alias.id);
    return add(owner != transaction_.ring.arcs.end() ? owner->center.reference : alias.id);
}

yvo_error_t table_reader::send_batch_single(const aliased_batch & batch,
                                            const std::vector<shared_buffer> & buffers)
{
    batch_token token{transaction_};
    token.buffers.assign(buffers.begin(), buffers.end());
    return queue_and_run_grouped(handle_, batch, token, policy_,
                                 [&](batch_token & grouped) { move_watch_beside_.queue(grouped); });
}

yvo_error_t table_reader::send_batch(const aliased_batch & batch, const std::vector<shared_buffer> & buffers,
                                     std::uint64_t load)
{
    return batch.size() > load ? send_batch_spread(batch, buffers, load) : send_batch_single(batch, buffers);
}

yvo_error_t table_reader::send_batch_spread(const aliased_batch & batch,
                                            const std::vector<shared_buffer> & buffers,
                                            std::uint64_t batch_size)
{
    using completion = grouped_completion<node_client_base, detail::ts_bulk_reader_policy>;
    using sender_type = async_sender<node_client_base, completion>;
    std::vector<std::unique_ptr<batch_token>> tokens;
    if (const yvo_error_t split = split_into_tokens(transaction_, batch, buffers, batch_size, tokens);
        split != yvo_e_ok)
        return split;
    for (auto & token : tokens) {
        attach_batch_user_properties(handle_, *token);
        move_watch_beside_.queue(*token);
    }
    const auto nodes = tokens.front()->transaction.ring.list_nodes();
    std::vector<std::unique_ptr<sender_type>> senders;
    senders.reserve(tokens.size());
    const auto deadline = sender_type::deadline_in(handle_.grouped_timeout_ms());
    if (!nodes.empty()) {
        for (auto & token : tokens) {
            auto & sender = *senders.emplace_back(std::make_unique<sender_type>());
            if (const auto error = run_requests_grouped_on_ring(handle_, sender, *token, nodes, policy_)) {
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

yvo_error_t table_reader::send_messages(results_info & results, std::uint64_t max_messages,
                                        std::uint64_t * messages_sent)
{
    std::uint64_t load = handle_.client_max_batch_load();
    if (load == 0) load = 1;
    const std::uint64_t pass_size = max_messages != 0 ? max_messages : load;

    protocol::ts::bulk_reader message;
    message.table = boost::asio::const_buffer{name_.c_str(), name_.size() + 1};
    message.shard_size = shard_size_;
    message.columns.reserve(columns_.size());
    for (const auto & column : columns_)
        message.columns.push_back({static_cast<std::uint8_t>(column.type), column.index});

    for (;;) {
        // A pass that fails is requested again by the next call: nothing of
        // it reaches the reader, so no row is lost and none doubled.
        const std::size_t pass_start = next_range_;
        auto rewind = [&](yvo_error_t code) {
            clear_pending();
            policy_.clear();
            next_range_ = pass_start;
            return code;
        };
        clear_pending();
        while (pending_.size() < pass_size) {
            const std::size_t first_piece = next_range_;
            auto group = get_next_intervals();
            if (group.empty()) break;
            message.ranges = std::move(group);
            if (const auto code = add_message(message, first_piece); is_failure(code)) return rewind(code);
        }
        if (pending_.empty()) return yvo_e_iterator_end;
        yvo_error_t code = yvo_e_ok;
        try {
            // A pass sent again starts from no rows: what the nodes that did
            // answer gave the late attempt is dropped with it.
            code = retry_late_read("bulk read of table '" + name_ + "'", [&] {
                policy_.clear();
                return send_pass(message, load);
            });
        } catch (...) {
            rewind(yvo_e_ok);
            throw;
        }
        // A pass refused as a conflict may have met a definition change, or
        // a drop whose erasure took the entries it reads (the nodes refuse a
        // read whose states went since it began): it is then said so.
        if (code == yvo_e_ok || code == yvo_e_conflict) {
            try {
                if (const auto checked = check_definition(code == yvo_e_conflict); is_failure(checked))
                    code = checked;
                if (code == yvo_e_conflict) check_listed_shards_kept(pass_start, next_range_);
            } catch (...) {
                rewind(yvo_e_ok);
                throw;
            }
        }
        if (is_failure(code)) return rewind(code);
        const std::size_t sent = pending_.size();
        clear_pending();
        std::uint64_t merged = 0;
        try {
            // A pass whose rows cannot be kept (the copies of its small
            // buckets, its symbol texts) is requested again by the next call.
            merged = merge_policy_results(results, pass_start, next_range_);
        } catch (...) {
            rewind(yvo_e_ok);
            throw;
        }
        if (messages_sent != nullptr) *messages_sent += sent;
        if (merged != 0) return code;
    }
}

std::pair<owned_schema, yvo_error_t> table_reader::definition_after_pass()
{
    const auto table = make_alias(name_);
    if (!move_watch_beside_.waiting()) return handle_.ts_get_table_info(table, read_from_cache::no);
    batch_token token{transaction_};
    definition_beside_read definition;
    definition.queue(token, table);
    move_watch_beside_.queue_after_answers(token);
    each_reply_policy policy{handle_.perf(), [&](const chord::chord_carrier_reply & reply) {
                                 if (!definition.take(reply)) move_watch_beside_.take(reply);
                             }};
    // An exchange that fails leaves the definition to be asked alone, and
    // the watch to be read once the start is over.
    if (run_requests_grouped(handle_, token, policy))
        log::emit(log::level::debug, "bulk read of table '{}': the definition is asked again", name_);
    return definition.definition(handle_, table);
}

yvo_error_t table_reader::check_definition(bool refused)
{
    auto [schema, error] = definition_after_pass();
    if (is_failure(error)) return error;
    present_ttl_ = schema.root().ttl.count();
    std::vector<read_column> read;
    read.reserve(columns_.size());
    for (const auto & column : columns_)
        read.push_back({column.name, static_cast<std::uint64_t>(column.index), column.type,
                        column.symtable ? std::string_view{*column.symtable} : std::string_view{}});
    const auto began = read_columns_of(definition_);
    const auto now = read_columns_of(schema.root());
    if (const auto change = changed_read_column(read, began, now)) throw definition_changed(name_, *change);
    // A change of other columns leaves the rows read as they are; the nodes
    // may still refuse a read beside it, which says so then.
    if (refused)
        if (const auto change = changed_column(began, now)) throw definition_changed(name_, *change);
    return yvo_e_ok;
}

void table_reader::collect_results_info(const protocol::ts::bulk_reader_result & pass, results_info & info)
{
    results_info local;
    for (const auto & bucket : pass.buckets) {
        for (const auto & column : columns_) {
            const auto found = bucket.columns.find(column.index);
            if (found == bucket.columns.end()) continue;
            if (const auto * codes = std::get_if<2>(&found->second);
                codes != nullptr && column.type == kernel::column_type::symbol && column.symtable) {
                auto & set = local.symbol_codes[*column.symtable];
                for (std::size_t r = 0; r < codes->size(); ++r)
                    if (const auto code = (*codes)[r]; code != std::numeric_limits<std::int64_t>::min())
                        set.insert(code);
            }
        }
    }
    fill_symbol_texts(handle_, local.symbol_codes, local.symbols);
    info.value_bytes += name_.size() + local.value_bytes;
    for (auto & [name, texts] : local.symbols) {
        auto & into = info.symbols[name];
        for (auto & [code, text] : texts)
            into.try_emplace(code, std::move(text));
    }
}

void table_reader::merge_result_buckets(protocol::ts::bulk_reader_result && pass)
{
    bool at_end = position_.bucket >= merged_.buckets.size();
    for (auto & bucket : pass.buckets) {
        const auto where =
            std::upper_bound(merged_.buckets.begin(), merged_.buckets.end(), bucket,
                             [](const auto & a, const auto & b) { return a.base_time < b.base_time; });
        const auto index = static_cast<std::size_t>(where - merged_.buckets.begin());
        merged_.buckets.insert(where, std::move(bucket));
        if (at_end) {
            position_ = {index, 0};
            at_end = false;
        } else if (index <= position_.bucket) {
            // Keep reading the bucket we were at.
            ++position_.bucket;
        }
    }
    pass.buckets.clear();
}

void table_reader::check_listed_shards_kept(const protocol::ts::bulk_reader_result & pass,
                                            std::size_t first_piece, std::size_t end_piece)
{
    check_listed_shards_kept(first_piece, end_piece, &pass);
}

void table_reader::check_listed_shards_kept(std::size_t first_piece, std::size_t end_piece,
                                            const protocol::ts::bulk_reader_result * pass)
{
    if (holders_.empty()) return;
    // Sorted once: a pass of many shards answers as many buckets, and a
    // look-up through them all for each shard made a large read quadratic.
    std::vector<std::int64_t> answered;
    if (pass != nullptr) {
        answered.reserve(pass->buckets.size());
        for (const auto & bucket : pass->buckets)
            if (!bucket.time_offsets.empty()) answered.push_back(bucket.base_time);
        std::ranges::sort(answered);
    }
    std::vector<std::int64_t> without_rows;
    for (std::size_t k = first_piece; k < end_piece && k < ranges_.size(); ++k) {
        const auto start = whole_shard_start(ranges_[k], shard_size_);
        if (!start) continue;
        bool listed = false;
        holders_.for_each_holder(*start, [&](const yvo::id &) { listed = true; });
        if (listed && !std::ranges::binary_search(answered, *start)) without_rows.push_back(*start);
    }
    expect_listed_shards_kept(handle_, transaction_, name_, without_rows);
}

std::uint64_t table_reader::merge_policy_results(results_info & info, std::size_t first_piece,
                                                 std::size_t end_piece)
{
    protocol::ts::bulk_reader_result pass = policy_.take();
    const std::uint64_t rows = std::exchange(policy_.row_count, 0);
    check_listed_shards_kept(pass, first_piece, end_piece);
    if (pass.buckets.empty()) return 0;
    // A shard several nodes answered is one bucket of its rows in time
    // order; then small buckets keep no reply frame alive until handed out.
    detail::merge_shard_parts(pass.buckets,
                              present_bucket_owner{transaction_.ring, name_, shard_size_, present_ttl_});
    detail::coalesce_small_buckets(pass.buckets);
    collect_results_info(pass, info);
    rows_received_ += rows;
    merge_result_buckets(std::move(pass));
    return rows;
}

} // namespace yvo::client
