#include "client/tables/ttl_move_round.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/push_messages.hpp"
#include "client/requests/batch_policies.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/requests/transaction.hpp"
#include "client/tables/ring_walk.hpp"
#include "client/tables/ttl_move_marker.hpp"
#include "errors/error_string.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "errors/unapplied_failures.hpp"
#include "network/client.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "time/row_time.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace yvo::client {

namespace {

using push_transaction = transaction<node_client_base>;
using push_message = std::variant<protocol::ts::batch_push, protocol::ts::batch_push_truncate>;

// The rows one bucket of a shard of the round holds: an earlier one, or the
// one the present time to live names.
struct shard_part
{
    std::size_t shard = 0;
    const alias<> * bucket = nullptr;
    std::optional<moved_rows> rows;
};

// The answer to one request of a grouped run, by the request's position.
struct reply_slot
{
    boost::system::error_code error;
    slice content;
    shared_buffer owner;
};

// Keeps each reply in the slot its request's position names; a node's
// failure to answer leaves its slots as they were (a failure the run returns).
struct slot_policy
{
    perf_tracker & tracker;
    std::vector<reply_slot> & slots;
    std::mutex mutex{};

    boost::system::error_code on_success(const aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & data)
    {
        const std::lock_guard lock{mutex};
        for (std::size_t i = 0; i < replies.size(); ++i) {
            record_profile(tracker, replies[i].result);
            const auto at = static_cast<std::size_t>(batch.requests[i].request_id);
            if (at >= slots.size()) return make_error_code(boost::system::errc::bad_message);
            slots[at] = {replies[i].result.error,
                         {replies[i].result.content.data(), replies[i].result.content.size()},
                         data};
        }
        return {};
    }
};

// Records every shard entry a node accepted (or may hold, its answer lost)
// as a participant of the transaction; the first failure is the node's.
struct participant_policy
{
    static constexpr bool releases_replies = true;

    perf_tracker & tracker;
    push_transaction & tx;

    boost::system::error_code on_success(const aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &)
    {
        boost::system::error_code first;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            record_profile(tracker, replies[i].result);
            if (replies[i].result.error.failed()) {
                if (!first.failed()) first = replies[i].result.error;
                continue;
            }
            tx.queue_for_commit(batch.requests[i].target, batch.aliases[i]);
        }
        return first;
    }

    void on_unanswered(const aliased_batch & batch, const boost::system::error_code & error) noexcept
    {
        if (request_never_applied(map_error(error, yvo_e_origin_system_local))) return;
        try {
            for (std::size_t i = 0; i < batch.size(); ++i)
                tx.queue_for_commit(batch.requests[i].target, batch.aliases[i]);
        } catch (...) {
            // Without memory for the list, the held writes stay uncommitted:
            // never visible.
        }
    }
};

time::interval_list whole_shard(std::int64_t start, std::int64_t shard_ms)
{
    return {time::interval{time::from_ms(start), time::from_ms(start + shard_ms)}};
}

class round_run
{
  public:
    round_run(node_client_base & handle, const alias<> & table, const owned_schema & schema,
              const moved_columns & columns, std::span<const shard_to_move> shards)
        : handle_{handle}, table_{table}, schema_{schema}, columns_{columns}, shards_{shards},
          shard_ms_{schema->shard_size.count()}
    {
        const std::uint64_t cluster = handle.cluster_max_in_buf_size();
        // Until the cluster told its size, a message holds a few MB.
        message_bytes_ = cluster == 0 ? 4u << 20 : std::max<std::uint64_t>(cluster / 2, 1);
        load_ = std::max<std::uint64_t>(handle.client_max_batch_load(), 1);
    }

    move_round_outcome run();

  private:
    yvo_error_t read_parts();
    void queue_emptying();
    void queue_holds();
    void queue_appends();
    yvo_error_t send_writes(push_transaction & tx);

    void add_write(const alias<> & bucket, push_message message)
    {
        auto data_of = [](auto & m) -> const protocol::ts::batch_push_data & { return m.data; };
        const auto & data = std::visit(data_of, message);
        const auto type = chord::carrier_type::transactional;
        auto [error, request, owner] = std::visit(
            [&](const auto & m) {
                return make_carrier_request(bucket.id, protocol::ts::in_runs{m}, {}, writes_.size(), {},
                                            type);
            },
            message);
        if (error) throw std::system_error{error};
        write_bytes_.push_back(estimate_serialized_size(data));
        write_names_.push_back(bucket.name);
        write_requests_.push_back(std::move(request));
        write_owners_.push_back(std::move(owner));
        writes_.push_back(std::move(message));
    }

    void clear_writes() noexcept
    {
        writes_.clear();
        write_names_.clear();
        write_requests_.clear();
        write_owners_.clear();
        write_bytes_.clear();
    }

    node_client_base & handle_;
    const alias<> & table_;
    const owned_schema & schema_;
    const moved_columns & columns_;
    std::span<const shard_to_move> shards_;
    std::int64_t shard_ms_ = 0;
    std::uint64_t message_bytes_ = 0;
    std::uint64_t load_ = 1;
    transaction_token token_;
    query::ast::table_info info_;
    std::vector<shard_part> parts_;
    // Per shard: its rows gathered from its parts, and the range it spans.
    std::vector<moved_rows> gathered_;
    std::vector<time::interval_list> ranges_;
    std::vector<push_message> writes_;
    std::vector<std::string> write_names_;
    std::vector<chord::chord_carrier_request> write_requests_;
    std::vector<shared_buffer> write_owners_;
    std::vector<std::uint64_t> write_bytes_;
    std::uint64_t read_bytes_ = 0;
};

// Each bucket of the round read alone, by a read routed by its name, from
// the node that holds it: the earlier ones, then the present one.
yvo_error_t round_run::read_parts()
{
    for (std::size_t s = 0; s < shards_.size(); ++s) {
        for (const auto & earlier : shards_[s].earlier)
            parts_.push_back({s, &earlier, std::nullopt});
        parts_.push_back({s, &shards_[s].target, std::nullopt});
    }
    std::vector<reply_slot> slots(parts_.size());
    batch_token batch{token_};
    protocol::ts::bulk_reader message;
    message.table = name_bytes(table_.name);
    message.shard_size = shard_ms_;
    message.columns = columns_.read;
    for (std::size_t k = 0; k < parts_.size(); ++k) {
        const auto & part = parts_[k];
        message.ranges = whole_shard(shards_[part.shard].start, shard_ms_);
        auto [error, request, owner] =
            make_carrier_request(part.bucket->id, message, {}, k, {}, chord::carrier_type::none);
        if (error) return map_error(error, yvo_e_origin_system_local);
        batch.buffers.push_back(std::move(owner));
        if (const auto queued =
                queue_operation_grouped(part.bucket->name, std::move(request), batch, parts_.size()))
            return map_error(queued, yvo_e_origin_system_local);
    }
    slot_policy policy{handle_.perf(), slots};
    if (const auto error = run_requests_grouped(handle_, batch, policy))
        return handle_.invalidate_on_error(error);
    for (std::size_t k = 0; k < parts_.size(); ++k) {
        auto & part = parts_[k];
        const auto & slot = slots[k];
        if (slot.error.failed()) return map_error(slot.error, yvo_e_origin_system_remote);
        std::vector<protocol::ts::bulk_reply::decoded_bucket> buckets;
        if (protocol::ts::decode_bulk_reader_reply({slot.content.data(), slot.content.size()}, buckets))
            return yvo_e_invalid_reply;
        moved_rows rows{columns_};
        if (const yvo_error_t added = rows.add(shards_[part.shard].start, buckets, slot.owner);
            is_failure(added))
            return added;
        read_bytes_ += rows.bytes();
        part.rows.emplace(std::move(rows));
    }
    return yvo_e_ok;
}

// Every earlier bucket emptied, described by the table's present time to
// live: a node takes that truncation, and no other push, under a name of
// another.
void round_run::queue_emptying()
{
    info_ = query::make_table_info(schema_.root());
    ranges_.reserve(shards_.size());
    for (const auto & shard : shards_) {
        ranges_.push_back(whole_shard(shard.start, shard_ms_));
        for (const auto & earlier : shard.earlier) {
            protocol::ts::batch_push_data data;
            data.table = table_.name;
            data.table_info = info_;
            data.shard = earlier.name;
            data.shard_start = shard.start;
            add_write(earlier, protocol::ts::batch_push_truncate{std::move(data), ranges_.back()});
        }
    }
}

// Each present bucket emptied too, once the earlier ones are: its node takes
// it as the move's hold of the bucket, which the round writes again whole.
void round_run::queue_holds()
{
    clear_writes();
    for (std::size_t s = 0; s < shards_.size(); ++s) {
        const auto & shard = shards_[s];
        protocol::ts::batch_push_data data;
        data.table = table_.name;
        data.table_info = info_;
        data.shard = shard.target.name;
        data.shard_start = shard.start;
        add_write(shard.target, protocol::ts::batch_push_truncate{std::move(data), ranges_[s]});
    }
}

// Each shard's rows written into its present bucket, in messages of a
// bounded size: in time order, and of one time those of the earlier buckets
// first (read first), in the order each bucket held them.
void round_run::queue_appends()
{
    clear_writes();
    gathered_.reserve(shards_.size());
    // The parts lie in shard order (read_parts): each shard's are the next.
    std::size_t next_part = 0;
    for (std::size_t s = 0; s < shards_.size(); ++s) {
        const auto & shard = shards_[s];
        auto & rows = gathered_.emplace_back(columns_);
        for (; next_part < parts_.size() && parts_[next_part].shard == s; ++next_part)
            rows.add(*parts_[next_part].rows);
        rows.sort_by_time();
        for (std::size_t first = 0; first < rows.size();) {
            std::size_t last = first;
            std::uint64_t bytes = 0;
            while (last < rows.size() && (last == first || bytes + rows.row_bytes(last) <= message_bytes_))
                bytes += rows.row_bytes(last++);
            auto data = rows.push_data(columns_, first, last);
            data.table = table_.name;
            data.table_info = info_;
            data.shard = shard.target.name;
            data.shard_start = shard.start;
            add_write(shard.target, protocol::ts::batch_push{std::move(data), 0, 0});
            first = last;
        }
    }
}

yvo_error_t round_run::send_writes(push_transaction & tx)
{
    participant_policy policy{handle_.perf(), tx};
    std::size_t next = 0;
    // In order, a load at a time: a shard's messages into its target reach
    // its node in the order they were made.
    while (next < write_requests_.size()) {
        batch_token batch{token_};
        std::uint64_t bytes = 0;
        std::size_t count = 0;
        while (next < write_requests_.size() && count < load_ &&
               (count == 0 || bytes + write_bytes_[next] <= message_bytes_)) {
            auto request = write_requests_[next];
            request.uuid = token_.uuid;
            batch.buffers.push_back(write_owners_[next]);
            if (const auto queued =
                    queue_operation_grouped(write_names_[next], std::move(request), batch, load_))
                return map_error(queued, yvo_e_origin_system_local);
            bytes += write_bytes_[next];
            ++count;
            ++next;
        }
        if (const auto error = run_requests_grouped(handle_, batch, policy))
            return handle_.invalidate_on_error(error);
    }
    return yvo_e_ok;
}

move_round_outcome round_run::run()
{
    move_round_outcome out;
    const auto fail = [&out](yvo_error_t code, std::string known = {}) {
        out.code = code;
        out.known = std::move(known);
        return out;
    };
    if (const auto code =
            handle_.initialize_token(token_, table_.id, ring_mapping::cached, uuid_generation::generate);
        is_failure(code))
        return fail(code);
    // The earlier buckets' emptying is held first, then the present ones',
    // then they are read: from then on no other client changes them (a node
    // refuses it as a conflict), so that what is read is what the commit
    // replaces, a push or an UPDATE committed just before included.
    push_transaction tx{handle_, token_};
    queue_emptying();
    yvo_error_t code = send_writes(tx);
    if (!is_failure(code)) {
        queue_holds();
        code = send_writes(tx);
    }
    bool read_failed = false;
    if (!is_failure(code)) {
        code = read_parts();
        read_failed = is_failure(code);
        out.bytes = read_bytes_;
    }
    if (!is_failure(code)) {
        queue_appends();
        code = send_writes(tx);
    }
    // A rollback a node has not confirmed is sent again by the handle's next
    // calls (rollback_ledger.hpp): the node holds the earlier buckets it
    // emptied for this transaction until then, and would refuse the next
    // move of them.
    std::string note;
    const yvo_error_t ended = [&] {
        const move_ending_grace ending{handle_};
        return finalize_standing_changes(tx, code, note);
    }();
    if (ended == yvo_e_transaction_partial_failure) {
        out.decided = true;
        // What the commit's own note says of running a write again does not
        // hold for a move: the next change reads what stands and moves only
        // what is left, so that it stays safe to run.
        return fail(ended, fmt::format("the commit of the move of {} shards was sent to every node and one "
                                       "has not confirmed it: their rows move once it answers",
                                       shards_.size()));
    }
    if (read_failed)
        return fail(ended,
                    fmt::format("Could not read the rows of {} shards of table '{}' to move them ({}){}{}",
                                shards_.size(), table_.name, error_string(code), note.empty() ? "" : ". ",
                                note));
    if (is_failure(ended))
        return fail(ended, ended == yvo_e_conflict
                               ? std::string{"another transaction holds changes of an earlier bucket: a "
                                             "write not committed yet, or one whose rollback never "
                                             "reached a node (lost on its way, or sent while the node "
                                             "was down). A node lets the bucket go once that "
                                             "transaction ends, at the latest once it sent the node "
                                             "nothing for the cluster's time-out of a transaction left "
                                             "open"}
                               : fmt::format("the move's transaction failed ({})", error_string(ended)));
    return out;
}

} // namespace

move_round_outcome move_round(node_client_base & handle, const alias<> & table, const owned_schema & schema,
                              const moved_columns & columns, std::span<const shard_to_move> shards)
{
    round_run run{handle, table, schema, columns, shards};
    return run.run();
}

std::size_t remove_emptied_buckets(node_client_base & handle, const alias<> & table,
                                   std::span<const shard_to_move> shards)
{
    transaction_token token;
    std::size_t count = 0;
    for (const auto & shard : shards)
        count += shard.earlier.size();
    if (count == 0) return 0;
    if (is_failure(token.initialize(handle, table.id, ring_mapping::cached, uuid_generation::none)))
        return count;
    const auto table_bytes = name_bytes(table.name);
    // A few thousand removals a run: what a run holds stays small whatever
    // the table's size.
    const std::size_t per_run = std::max<std::uint64_t>(handle.client_max_batch_load(), 1) * 16;
    std::vector<const alias<> *> buckets;
    buckets.reserve(count);
    for (const auto & shard : shards)
        for (const auto & earlier : shard.earlier)
            buckets.push_back(&earlier);
    std::size_t left = 0;
    for (std::size_t first = 0; first < buckets.size(); first += per_run) {
        const auto run = std::span{buckets}.subspan(first, std::min(per_run, buckets.size() - first));
        batch_token batch{token};
        std::size_t position = 0;
        std::size_t unsent = 0;
        for (const auto * earlier : run) {
            const protocol::ts::nuke_bucket message{table_bytes, name_bytes(earlier->name)};
            auto [error, request, owner] =
                make_carrier_request(earlier->id, message, {}, position++, {}, chord::carrier_type::none);
            if (error) {
                ++unsent;
                continue;
            }
            batch.buffers.push_back(std::move(owner));
            if (queue_operation_grouped(earlier->name, std::move(request), batch, run.size())) ++unsent;
        }
        // The removals that failed; a bucket already gone is none.
        std::size_t failed = 0;
        each_reply_policy policy{handle.perf(), [&](const chord::chord_carrier_reply & reply) {
                                     const yvo_error_t code =
                                         map_error(reply.result.error, yvo_e_origin_system_remote);
                                     if (is_failure(code) && code != yvo_e_alias_not_found) ++failed;
                                 }};
        // Which went is not known: the next move lists what stands.
        if (run_requests_grouped(handle, batch, policy))
            left += run.size();
        else
            left += unsent + failed;
    }
    return left;
}

} // namespace yvo::client
