#include "client/push/messages_sender.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/push_messages.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/requests/transaction.hpp"
#include "errors/api_exception.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "errors/unapplied_failures.hpp"
#include "log/emit_caught.hpp"
#include "network/client.hpp"
#include "network/endpoint.hpp"
#include "serialization/protocol/joined_payload.hpp"
#include "time/number_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

namespace yvo::client {

symbol_code_cursors make_symbol_codes_iterators(const symbol_codes & codes)
{
    symbol_code_cursors cursors;
    cursors.reserve(codes.size());
    for (const auto & [key, values] : codes)
        cursors.emplace(key, symbol_code_cursor{values.data(), values.data() + values.size()});
    return cursors;
}

namespace {

using push_transaction = transaction<node_client_base>;

// Whether any message of a push may have been stored: a node accepted it, or
// its node's exchange failed once it may have reached the node. Nodes report
// from the event loop's threads at the same time.
struct push_reach
{
    std::atomic<bool> stored{false};
    std::atomic<bool> maybe_stored{false};
};

// The shards a push that is not transactional had refused, as their nodes
// report them from the event loop's threads. `place_of` gives a request's
// table and rows by its index in the batch, from what is written before the
// request goes.
struct refusal_notes
{
    std::vector<refused_shard> * refused = nullptr;
    std::function<std::optional<refused_shard>(std::uint64_t)> place_of;
    std::mutex mutex{};
    // The rows of the shards their nodes took.
    std::atomic<std::uint64_t> taken{0};

    void note_taken(std::uint64_t request)
    {
        if (refused == nullptr) return;
        if (const auto shard = place_of(request)) taken += shard->row_count;
    }

    void note(std::uint64_t request, const boost::system::error_code & error)
    {
        if (refused == nullptr) return;
        auto shard = place_of(request);
        if (!shard) return;
        shard->code = map_error(error, yvo_e_origin_system_remote);
        const std::lock_guard lock{mutex};
        refused->push_back(*shard);
    }
};

// Records the nodes' profiles and, in a transactional push, every shard
// entry a node accepted as a participant; the first failed reply is the
// node's outcome, but later replies are still recorded.
struct batch_no_retry_policy
{
    // Everything is recorded as the replies arrive: a node's replies go
    // once they are read.
    static constexpr bool releases_replies = true;

    perf_tracker & tracker;
    push_transaction * tx = nullptr;
    push_reach * reach = nullptr;
    refusal_notes * refusals = nullptr;

    template <typename Replies>
    boost::system::error_code on_success(const aliased_batch & batch, const Replies & replies,
                                         const shared_buffer &)
    {
        boost::system::error_code first;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            const auto & result = replies[i].result;
            record_profile(tracker, result);
            if (result.error.failed()) {
                if (!first.failed()) first = result.error;
                if (refusals != nullptr && i < batch.requests.size())
                    refusals->note(batch.requests[i].request_id, result.error);
                continue;
            }
            reach->stored = true;
            if (refusals != nullptr && i < batch.requests.size())
                refusals->note_taken(batch.requests[i].request_id);
        }
        if (tx != nullptr)
            tx->queue_batch_for_commit(batch, [&](std::size_t i) {
                return i < replies.size() && !replies[i].result.error.failed() &&
                       takes_part(batch.requests[i]);
            });
        return first;
    }

    static bool takes_part(const chord::chord_carrier_request & request) noexcept
    {
        return (request.payload.kind & protocol::payload_kind_outside_transaction) == 0;
    }

    // A transactional push's unanswered shards may be held by their node:
    // they take part in the rollback that follows, so that nothing of the
    // transaction stays held there.
    void on_unanswered(const aliased_batch & batch, const boost::system::error_code & error) noexcept
    {
        if (request_never_applied(map_error(error, yvo_e_origin_system_local))) return;
        reach->maybe_stored = true;
        if (tx == nullptr) return;
        try {
            tx->queue_batch_for_commit(batch, [&](std::size_t i) { return takes_part(batch.requests[i]); });
        } catch (...) {
            // Without memory for the list, the node's held rows stay
            // uncommitted: never visible.
            log::emit_caught(log::level::error,
                             "the rollback list of the shards an unanswered node may hold");
        }
    }
};

// What an asynchronous client push leaves behind: its requests and their
// payloads, the completions of its nodes; every completion's routine holds
// it, so it lives until the last node's reply has been handled. Nobody waits
// for it, so every failure is logged.
struct async_sender_wrapper
{
    struct log_only_policy
    {
        // The buckets the nodes refused for a name a change of the time to
        // live renamed or a hold of a move (the first few), which the
        // failure's report names.
        std::mutex mutex{};
        std::vector<std::string> refused;

        template <typename Replies>
        boost::system::error_code on_success(const aliased_batch & batch, const Replies & replies,
                                             const shared_buffer &)
        {
            boost::system::error_code first;
            for (std::size_t i = 0; i < replies.size(); ++i) {
                const auto & error = replies[i].result.error;
                if (!error.failed()) continue;
                if (!first.failed()) first = error;
                const yvo_error_t code = map_error(error, yvo_e_origin_system_remote);
                if (code != yvo_e_invalid_argument && code != yvo_e_conflict) continue;
                const std::lock_guard lock{mutex};
                if (i < batch.aliases.size() && refused.size() < 64) refused.push_back(batch.aliases[i]);
            }
            return first;
        }

        std::vector<std::string> refused_now()
        {
            const std::lock_guard lock{mutex};
            return refused;
        }
    };
    using completion = grouped_completion<node_client_base, log_only_policy>;

    batch_token token;
    log_only_policy policy;
    std::vector<std::shared_ptr<completion>> completions;
};

// Logs a failure of an asynchronous client push and keeps it for the
// handle's next call. `where` names the node and the first shard it was
// sent, or the step that failed before any was.
void note_async_failure(async_push_ticket & ticket, const boost::system::error_code & error,
                        yvo_error_origin_t origin, std::string_view where,
                        std::span<const std::string> refused = {}) noexcept
{
    log::emit(log::level::error, "asynchronous client push failed on a node: {}", error.message());
    const yvo_error_t code = map_error(error, origin);
    try {
        ticket.fail(code, fmt::format("{}: {}", where, error_string(code)), refused);
    } catch (...) {
        ticket.fail(code, {});
    }
}

std::string node_and_shard(const chord::node_info & node, const aliased_batch & group)
{
    return fmt::format("node {} ({} shards from '{}')", boost::asio::ip::to_string(node.endpoint),
                       group.size(), group.aliases.empty() ? std::string{} : group.aliases.front());
}

// Runs on the handle's pool: sends each node its requests and returns
// without waiting for the replies, which the ticket counts.
void run_async_send(node_client_base & handle, const transaction_token & token,
                    std::span<const aliased_batch> batches, const protocol::payload_buffers & buffers,
                    const std::shared_ptr<async_push_ticket> & ticket)
{
    // The task's own count ends with it, however it ends.
    const struct task_end
    {
        async_push_ticket & ticket;
        ~task_end() { ticket.answered(); }
    } end{*ticket};
    auto wrapper = std::make_shared<async_sender_wrapper>();
    wrapper->token = batch_token{token};
    wrapper->token.buffers.assign(buffers.begin(), buffers.end());
    for (const auto & batch : batches)
        if (const auto error = queue_operations_grouped(batch, wrapper->token, on_error_behaviour::stop)) {
            note_async_failure(*ticket, error, yvo_e_origin_system_local, "placing its shards on the ring");
            return;
        }
    const auto nodes = wrapper->token.transaction.ring.list_nodes();
    wrapper->completions.reserve(nodes.size());
    for (const auto & node : nodes) {
        const aliased_batch * group = wrapper->token.group_of(node.reference);
        if (group == nullptr) continue;
        auto [error, connection] = handle.async_client(node.endpoint, "async sender wrapper");
        if (error.failed()) {
            note_async_failure(*ticket, error, yvo_e_origin_system_local, node_and_shard(node, *group));
            for (auto & started : wrapper->completions) {
                started->cancel();
                try {
                    (void)started->promise.get_future().get();
                } catch (...) {
                    // Dropped with the task.
                    log::emit_caught(log::level::warning, "a cancelled exchange of an asynchronous push");
                }
            }
            return;
        }
        const std::size_t index = wrapper->completions.size();
        wrapper->completions.push_back(std::make_shared<async_sender_wrapper::completion>(
            std::move(connection), 0, &wrapper->policy, group));
        auto query = std::make_shared<async_query<chord::chord_message>>();
        query->request = batched_message(*group);
        query->payload_buffers.assign(wrapper->token.buffers.begin(), wrapper->token.buffers.end());
        query->reply = wrapper->completions[index]->reply;
        ticket->expect_answer();
        // The routine holds its own completion: it may run on an event-loop
        // thread while this task still adds the next nodes' completions to
        // the wrapper's list, which may move them. It holds the wrapper too,
        // whose token and payloads the exchange refers to.
        query->completion =
            make_completion_routine([wrapper, completion = wrapper->completions[index], ticket,
                                     where = node_and_shard(node, *group)](operation_result outcome) {
                const auto code = detail::complete_node_exchange(*completion, outcome);
                if (code.failed())
                    note_async_failure(*ticket, code, yvo_e_origin_system_remote, where,
                                       wrapper->policy.refused_now());
                ticket->answered();
                return code;
            });
        if (const auto failed = handle.async_request(wrapper->completions[index]->client, query)) {
            // Nothing went out: the routine is never called.
            wrapper->completions[index]->settle(failed, yvo_e_origin_system_local);
            note_async_failure(*ticket, failed, yvo_e_origin_system_local, node_and_shard(node, *group));
            ticket->answered();
        }
    }
}

class messages_sender
{
  public:
    messages_sender(node_client_base & handle, const transaction_token & token,
                    const yvo_exp_batch_options_t & options, const send_gate & gate,
                    const push_sending & sending)
        : handle_{handle}, token_{token}, gate_{gate}, before_commit_{sending.before_commit},
          after_answered_{sending.after_answered}, mode_{static_cast<std::uint32_t>(options.mode)},
          flags_{options.push_flags}
    {
        load_ = std::max<std::uint64_t>(handle.client_max_batch_load(), 1);
        user_properties_ = handle.properties().snapshot();
        const std::uint64_t cluster = handle.cluster_max_in_buf_size();
        // Until the cluster told its size, nothing bounds a batch.
        limit_ = cluster == 0 ? std::numeric_limits<std::uint64_t>::max() : (cluster * 3) >> 2;
        // Nobody waits for the replies of an asynchronous client push, so
        // nobody could commit what it writes: its requests are not stamped
        // as transactional and nothing is committed or rolled back.
        const bool waits = (flags_ & yvo_exp_batch_push_flag_asynchronous_client_push) == 0;
        if (waits && (mode_ == yvo_exp_batch_push_transactional || mode_ == yvo_exp_batch_push_truncate))
            tx_.emplace(handle, token);
        // Only a push that waits for its replies and keeps what its nodes
        // took tells which shards they refused.
        if (waits && !tx_ && sending.refused != nullptr) {
            refusals_.refused = sending.refused;
            taken_ = sending.taken;
            refusals_.place_of = [this](std::uint64_t request) -> std::optional<refused_shard> {
                const auto at = static_cast<std::size_t>(request);
                if (at >= first_rows_.size() || at >= records_.size()) return std::nullopt;
                const shard_record & record = records_[at];
                return refused_shard{record.texts->table_index, first_rows_[at], record.rows, yvo_e_ok};
            };
        }
        policy_.emplace(batch_no_retry_policy{handle.perf(), tx_ ? &*tx_ : nullptr, &reach_,
                                              refusals_.refused != nullptr ? &refusals_ : nullptr});
    }

    messages_sender(const messages_sender &) = delete;
    messages_sender & operator=(const messages_sender &) = delete;

    // A push that ends early (a shard too large for a batch) still hears
    // every node it sent to, so that what they hold is known (and, in a
    // transaction, rolled back) before it returns.
    ~messages_sender()
    {
        while (!flight_.empty()) {
            try {
                (void)wait_in_flight();
            } catch (...) {
                log::emit_caught(log::level::error, "the wait for the loads of a push that ended early");
            }
        }
    }

    // `place`: the table and rows of the message, for the shards refused.
    void add(push_message message, const refused_shard & place = {})
    {
        const auto & data = std::visit(
            [](const auto & m) -> const protocol::ts::batch_push_data & { return m.data; }, message);
        std::uint64_t estimate = estimate_serialized_size(data);
        if (const auto * truncate = std::get_if<protocol::ts::batch_push_truncate>(&message))
            estimate += 16 * truncate->truncate_ranges.size() + 2;
        if (pending_size_ + estimate > limit_) {
            if (count_ == 0)
                throw api_exception(
                    yvo_e_network_inbuf_too_small, log::level::error,
                    "at yvo_ts_batch_push: tried to send too much data (approximately {}) in a single "
                    "shard. Either lower this amount or increase the cluster incoming buffer size "
                    "(current batch size limit: {})",
                    humanize_number(estimate, "B", 1024), humanize_number(limit_, "B", 1024));
            if (const auto error = send_current_batch(); is_failure(error)) throw sent_failure{error};
        }

        // A push that waits for its replies makes each request's properties
        // as its group is sent (make_properties); an asynchronous client
        // push hands its requests over whole.
        const shard_record record{texts_of(data, place.table), data.timestamps.size()};
        chord::request_properties properties;
        const bool waits = (flags_ & yvo_exp_batch_push_flag_asynchronous_client_push) == 0;
        if (!waits) fill_properties(record, data.shard, properties);

        // Every request carries properties, the push's six at least.
        auto type = chord::carrier_type::has_properties;
        if ((flags_ & yvo_exp_batch_push_flag_write_through) != 0)
            type = type | chord::carrier_type::operation_batch;
        if (tx_) type = type | chord::carrier_type::transactional;
        const auto id = compute_alias_id(data.shard);
        // The columns go to the socket from the caller's arrays (and the row
        // offsets from the shards' metadata), which outlive the sends of a
        // push that waits for its replies; an asynchronous client push
        // returns before it sends, so its payloads own copies.
        auto [error, request, owner] = std::visit(
            [&](const auto & m) {
                if (waits)
                    return make_carrier_request(id, protocol::ts::in_runs{m}, std::move(properties), count_,
                                                token_.uuid, type);
                return make_carrier_request(id, m, std::move(properties), count_, token_.uuid, type);
            },
            message);
        if (error) throw sent_failure{map_error(error, yvo_e_origin_system_local)};
        pending_size_ += estimate;
        if (waits) keep_record(record);
        if (refusals_.refused != nullptr) keep_first_row(place.first_row);
        auto & chunk = current_chunk();
        chunk.aliases.push_back(data.shard);
        chunk.requests.push_back(std::move(request));
        buffers_.push_back(std::move(owner));
        ++count_;
        // A full load goes at once, while the next is made: the push holds
        // the requests of the loads in flight, not those of its whole batch.
        if (waits && chunk.size() >= load_)
            if (const auto error = start_chunk(); is_failure(error)) throw sent_failure{error};
    }

    // Room for `messages` messages in the batch, so that it does not grow
    // (and copy every request) one doubling at a time.
    void reserve(std::size_t messages)
    {
        expected_ = messages;
        const bool waits = (flags_ & yvo_exp_batch_push_flag_asynchronous_client_push) == 0;
        // A push that waits keeps the payloads of the load it fills only.
        buffers_.reserve(waits ? static_cast<std::size_t>(std::min<std::uint64_t>(messages, load_))
                               : messages);
        if (waits && records_.size() < messages) records_.resize(messages);
        if (refusals_.refused != nullptr && first_rows_.size() < messages) first_rows_.resize(messages);
        if (tx_) tx_->reserve_participants(messages);
    }

    yvo_error_t send_current_batch();

    // Every load sent heard, the first failure among them added to
    // `error`; what only the sending needed (each shard's record) goes, so
    // that a transaction's commit holds its participants and no more.
    yvo_error_t hear_every_load(yvo_error_t error)
    {
        if (const yvo_error_t waited = wait_in_flight(); is_failure(waited) && !is_failure(error))
            error = waited;
        records_ = {};
        first_rows_ = {};
        return error;
    }

    // The end of the push, once every load was heard: commit what was
    // written, or roll it back. A commit that a node has not confirmed is
    // thrown with what is known of it, which becomes the call's message.
    yvo_error_t finish(yvo_error_t error)
    {
        error = hear_every_load(error);
        if (taken_ != nullptr) *taken_ = refusals_.taken.load();
        if (tx_) {
            if (!is_failure(error) && before_commit_) error = before_commit_();
            std::string note;
            const yvo_error_t code = finalize_changes(*tx_, error, note);
            if (!note.empty()) throw api_exception(code, log::level::error, "{}", note);
            return code;
        }
        // A node's own refusal, or a local failure, is never sent again and
        // keeps its code, the rows stored before it staying stored. But a
        // node that may have stored its rows without saying so (its
        // connection lost once they went out, or an answer of another kind
        // or count) leaves the outcome unknown, whichever node's failure
        // came first; and a lost connection could be taken for one that
        // stored nothing.
        if (!is_failure(error)) return error;
        const bool unknown = reach_.maybe_stored.load() ||
                             (reach_.stored.load() && error_origin(error) == yvo_e_origin_connection);
        if (!unknown) return error;
        // Some rows may be stored: sent again, they would be stored twice.
        log::emit(log::level::error,
                  "the push failed after some of its rows may have been stored; it is not sent again: {}",
                  error_string(error));
        return yvo_e_partial_failure;
    }

    // The end of a push that must leave nothing behind: every load heard,
    // then what the nodes took rolled back, whatever they answered. The
    // push's own outcome.
    yvo_error_t withdraw(yvo_error_t error)
    {
        error = hear_every_load(error);
        if (tx_) tx_->roll_back();
        return error;
    }

    // A failure of a batch met while adding a message.
    struct sent_failure
    {
        yvo_error_t error;
    };

  private:
    // The texts of a table's shards, shared by them.
    struct table_texts
    {
        std::string table;
        // Its place among the push's tables.
        std::size_t table_index = 0;
        // The pushed column names, joined by ",".
        std::string columns;
        const std::string * names = nullptr;
    };

    // What a shard's properties are made of: its table's texts (an entry of
    // `texts_`) and its row count.
    struct shard_record
    {
        const table_texts * texts = nullptr;
        std::uint64_t rows = 0;
    };

    // The texts of the message's table: those of the shard before it when
    // it is of the same table.
    const table_texts * texts_of(const protocol::ts::batch_push_data & data, std::size_t table_index)
    {
        if (!texts_.empty() && texts_.back().names == data.columns.data() &&
            texts_.back().table_index == table_index && texts_.back().table == data.table)
            return &texts_.back();
        auto & texts = texts_.emplace_back();
        texts.table = data.table;
        texts.table_index = table_index;
        texts.names = data.columns.data();
        for (const auto & name : data.columns) {
            if (!texts.columns.empty()) texts.columns += ',';
            texts.columns += name;
        }
        return &texts;
    }

    // The handle's properties, then the push's six (which take the place of
    // a handle's property of the same name).
    void fill_properties(const shard_record & record, const std::string & shard,
                         chord::request_properties & properties) const
    {
        const auto & texts = *record.texts;
        properties = user_properties_;
        // Room for the six entries at once, so that the map is no larger
        // than what it holds.
        properties.reserve(properties.size() + 6);
        properties.insert_or_assign("$batch_write_mode", std::string{batch_push_mode_to_string(mode_)});
        properties.insert_or_assign("$batch_write_flags", batch_push_flags_to_string(flags_));
        properties.insert_or_assign("$table", texts.table);
        properties.insert_or_assign("$shard", shard);
        properties.insert_or_assign("$columns", texts.columns);
        properties.insert_or_assign("$row_count", std::to_string(record.rows));
    }

    // The maker of the batch's properties, by request index.
    properties_maker batch_properties() const
    {
        return [this](const chord::chord_carrier_request & request, const std::string & alias,
                      chord::request_properties & properties) {
            fill_properties(records_.at(static_cast<std::size_t>(request.request_id)), alias, properties);
        };
    }

    void clear()
    {
        // The records stay: the next batch writes over them by index.
        chunks_.clear();
        buffers_.clear();
        pending_size_ = 0;
        expected_ -= std::min(expected_, count_);
        count_ = 0;
    }

    // The chunk the next request goes into: a new one, sized for what is
    // still expected of it, once the last holds a full load.
    aliased_batch & current_chunk()
    {
        if (chunks_.empty() || chunks_.back().size() >= load_) {
            auto & chunk = chunks_.emplace_back();
            const std::size_t left = expected_ > count_ ? expected_ - count_ : 1;
            chunk.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(left, load_)));
        }
        return chunks_.back();
    }

    // A record by its request's index: written in place, as loads in
    // flight read the records before it from other threads. Room beyond
    // what reserve() made is made once nothing is in flight.
    void keep_record(const shard_record & record)
    {
        if (count_ >= records_.size()) {
            if (const auto error = wait_in_flight(); is_failure(error)) throw sent_failure{error};
            records_.resize(count_ + 1);
        }
        records_[count_] = record;
    }

    // The same for the first row of the request's shard in its table.
    void keep_first_row(std::uint64_t first_row)
    {
        if (count_ >= first_rows_.size()) {
            if (const auto error = wait_in_flight(); is_failure(error)) throw sent_failure{error};
            first_rows_.resize(count_ + 1);
        }
        first_rows_[count_] = first_row;
    }

    // Runs the gate before the first request of the push goes out.
    yvo_error_t pass_gate()
    {
        if (!gate_ || gate_passed_) return yvo_e_ok;
        gate_passed_ = true;
        return gate_();
    }

    yvo_error_t send_in_one_run();
    yvo_error_t start_chunk();
    yvo_error_t wait_oldest_in_flight();
    yvo_error_t wait_in_flight();

    node_client_base & handle_;
    const transaction_token & token_;
    const send_gate & gate_;
    const send_gate & before_commit_;
    std::shared_ptr<const after_answer_check> after_answered_;
    bool gate_passed_ = false;
    std::uint64_t limit_ = 0;
    std::uint32_t mode_ = 0;
    std::uint64_t flags_ = 0;
    std::optional<push_transaction> tx_;
    push_reach reach_;
    std::uint64_t pending_size_ = 0;
    // The requests of the batch being filled, in chunks of at most one load
    // (the most one grouped run sends): a batch of more is sent as one run
    // per chunk, and each chunk's room goes as soon as its requests moved
    // into their run, rather than the whole batch's after every run was
    // filled (a request's record is most of what a one-row shard costs).
    std::vector<aliased_batch> chunks_;
    // One per request of the batch, by request index (a push that waits).
    std::vector<shard_record> records_;
    // The same, the first row of each request's shard in its table, for
    // the shards refused (the record gives the table and the row count).
    std::vector<std::uint64_t> first_rows_;
    refusal_notes refusals_;
    std::uint64_t * taken_ = nullptr;
    // A deque, so that a record's texts stay where they are as tables are added.
    std::deque<table_texts> texts_;
    // Taken once: every shard's request carries the same.
    chord::request_properties user_properties_;
    std::size_t count_ = 0;
    std::size_t expected_ = 0;
    std::uint64_t load_ = 1;
    // The payloads of the requests not sent yet (a push that waits), or of
    // the whole batch (an asynchronous client push).
    protocol::payload_buffers buffers_;
    std::optional<batch_no_retry_policy> policy_;
    // The loads sent and not yet waited for, oldest first; the first failure
    // of one that was waited for. Last, so that they go before what their
    // replies' handling reads.
    using sender_type =
        async_sender<node_client_base, grouped_completion<node_client_base, batch_no_retry_policy>>;
    struct in_flight
    {
        std::unique_ptr<batch_token> token;
        std::unique_ptr<sender_type> sender;
    };
    std::deque<in_flight> flight_;
    yvo_error_t flight_failure_ = yvo_e_ok;
};

yvo_error_t messages_sender::send_current_batch()
{
    if (count_ == 0) return yvo_e_ok;
    if ((flags_ & yvo_exp_batch_push_flag_asynchronous_client_push) != 0) {
        if (const yvo_error_t held = pass_gate(); is_failure(held)) return held;
        // The task owns copies of everything it sends; the handle's later
        // calls wait for its ticket, and run its check once it ended.
        auto ticket = handle_.async_pushes().open();
        ticket->check_once_answered(after_answered_);
        handle_.dispatch(
            [&handle = handle_, token = token_, batches = chunks_, buffers = buffers_,
             ticket = std::move(ticket)]() { run_async_send(handle, token, batches, buffers, ticket); });
        clear();
        return yvo_e_ok;
    }
    yvo_error_t error = yvo_e_ok;
    if (flight_.empty() && chunks_.size() == 1 && !chunks_.front().empty()) {
        if (const yvo_error_t held = pass_gate(); is_failure(held)) return held;
        error = send_in_one_run();
    } else {
        if (!chunks_.empty() && !chunks_.back().empty()) error = start_chunk();
        const yvo_error_t waited = wait_in_flight();
        if (!is_failure(error)) error = waited;
    }
    if (is_failure(error)) return error;
    clear();
    return yvo_e_ok;
}

yvo_error_t messages_sender::send_in_one_run()
{
    batch_token grouped{token_};
    grouped.buffers.assign(buffers_.begin(), buffers_.end());
    grouped.make_properties = batch_properties();
    // The batch is sent once and then dropped: its requests move into the
    // groups, and its own room goes before the exchanges start.
    if (const auto error = queue_operations_grouped(std::exchange(chunks_.front(), aliased_batch{}), grouped,
                                                    on_error_behaviour::stop))
        return map_error(error, yvo_e_origin_system_local);
    if (const auto error = run_requests_grouped(handle_, grouped, *policy_))
        return map_error(error, yvo_e_origin_system_remote);
    return yvo_e_ok;
}

// At most this many loads are out at once: enough to keep every node busy,
// few enough that what the push holds does not grow with its shards.
constexpr std::size_t loads_in_flight = 4;

// Sends the last chunk (a full load, or what is left at the batch's end) on
// every node at once, without waiting for it; past the loads allowed in
// flight, the oldest is waited for first. A load that cannot start stops
// everything in flight and fails the batch: nothing of it goes unanswered.
yvo_error_t messages_sender::start_chunk()
{
    if (const yvo_error_t held = pass_gate(); is_failure(held)) return held;
    if (flight_.size() >= loads_in_flight)
        if (const yvo_error_t error = wait_oldest_in_flight();
            is_failure(error) && !is_failure(flight_failure_))
            flight_failure_ = error;
    auto token = std::make_unique<batch_token>(token_);
    token->make_properties = batch_properties();
    token->buffers.assign(buffers_.begin(), buffers_.end());
    buffers_.clear();
    const auto stop_all = [this] {
        for (auto & started : flight_)
            started.sender->cancel_all();
        flight_.clear();
    };
    aliased_batch chunk = std::move(chunks_.back());
    chunks_.pop_back();
    if (const auto error = queue_operations_grouped(std::move(chunk), *token, on_error_behaviour::stop)) {
        stop_all();
        return map_error(error, yvo_e_origin_system_local);
    }
    auto sender = std::make_unique<sender_type>();
    const auto nodes = token->transaction.ring.list_nodes();
    if (!nodes.empty())
        if (const auto error = run_requests_grouped_on_ring(handle_, *sender, *token, nodes, *policy_)) {
            sender->cancel_all();
            stop_all();
            return map_error(error, yvo_e_origin_system_local);
        }
    flight_.push_back({std::move(token), std::move(sender)});
    return yvo_e_ok;
}

// The oldest load in flight, waited for (each node at most the handle's
// time-out from the start of its wait) and then dropped with its requests.
yvo_error_t messages_sender::wait_oldest_in_flight()
{
    in_flight oldest = std::move(flight_.front());
    flight_.pop_front();
    return map_error(oldest.sender->wait_for_results(handle_.grouped_timeout_ms()), yvo_e_origin_connection);
}

// Every load in flight waited for in turn: the first failure among them and
// those waited for before. A load whose handling threw raises it once waited
// for (the loads after it are left in flight).
yvo_error_t messages_sender::wait_in_flight()
{
    yvo_error_t first = std::exchange(flight_failure_, yvo_e_ok);
    while (!flight_.empty()) {
        const yvo_error_t error = wait_oldest_in_flight();
        if (is_failure(error) && !is_failure(first)) first = error;
    }
    return first;
}

} // namespace

yvo_error_t send_withdrawn(node_client_base & handle, const transaction_token & token,
                           std::vector<push_message> messages)
{
    const yvo_exp_batch_options_t options{yvo_exp_batch_push_transactional, yvo_exp_batch_push_flag_none};
    // The sender keeps the gate by reference; nothing is refused in part,
    // and nothing waits before the commit.
    const send_gate no_gate;
    messages_sender sender{handle, token, options, no_gate, push_sending{}};
    sender.reserve(messages.size());
    yvo_error_t error = yvo_e_ok;
    try {
        for (push_message & message : messages)
            sender.add(std::move(message));
        error = sender.send_current_batch();
    } catch (const messages_sender::sent_failure & failed) {
        error = failed.error;
    }
    return sender.withdraw(error);
}

yvo_error_t send_messages(node_client_base & handle, const transaction_token & token,
                          const yvo_exp_batch_options_t & options,
                          std::span<const yvo_exp_batch_push_table_t> tables,
                          const yvo_exp_batch_push_table_schema_t * schemas,
                          std::span<const std::optional<push_table_info>> infos, const symbol_codes & codes,
                          std::span<const std::vector<kernel::ts_column_index>> deduplication_columns,
                          std::span<const table_reading> readings, const send_gate & gate,
                          const push_sending & sending)
{
    auto cursors = make_symbol_codes_iterators(codes);
    const bool truncate = options.mode == yvo_exp_batch_push_truncate;
    // Checked rows: their long runs of offsets need no row-by-row test of
    // the times, and are written side by side before any message is
    // serialized.
    std::vector<offset_run> deferred;
    // Made before the sender, so that it outlives every load in flight,
    // whose messages view its row offsets, however the sending ends.
    auto meta = make_shards_metadata(tables, schemas, truncate, !readings.empty() ? &deferred : nullptr);
    write_offsets(deferred);
    deferred = {};
    messages_sender sender{handle, token, options, gate, sending};
    sender.reserve(meta.shards.size());

    yvo_error_t error = yvo_e_ok;
    try {
        const std::int64_t * next_offset = meta.row_offsets.data();
        const time::interval * next_range = meta.truncate_ranges.data();
        std::size_t next_shard = 0;
        for (std::size_t t = 0; t < tables.size() && !is_failure(error); ++t) {
            const auto & table = tables[t];
            const auto & shards = meta.tables[t];
            if (shards.shard_count == 0) continue;
            // Every table with shards was checked, or created and checked.
            if (!infos[t]) {
                error = yvo_e_alias_not_found;
                break;
            }
            const auto alias = make_alias(table.name);
            const auto info = query::make_table_info(*infos[t]);
            const bool has_offsets = table.data.timestamps != nullptr;
            std::size_t first_row = 0;
            const std::span<const yvo_exp_batch_push_column_t> columns{table.data.columns,
                                                                       table.data.column_count};
            for (std::uint64_t s = 0; s < shards.shard_count; ++s) {
                const auto & shard = meta.shards[next_shard++];
                // The checks measured whole columns: a shard of all the rows
                // takes their measures, and their pieces' measures when the
                // rows are the caller's (a sorted copy has its values in
                // another order).
                const bool whole = shard.row_count == table.data.row_count && !readings.empty();
                auto message = make_message(
                    alias, info, shard, has_offsets ? next_offset : nullptr, shards.column_names,
                    shards.column_indexes, columns, cursors, next_range, first_row, options,
                    table.deduplication_mode,
                    deduplication_columns.empty() ? std::vector<kernel::ts_column_index>{}
                                                  : deduplication_columns[t],
                    whole ? std::span{readings[t].measures} : column_measures{},
                    whole && readings[t].in_order ? std::span{readings[t].pieces} : column_piece_measures{});
                sender.add(std::move(message), {t, first_row, shard.row_count, yvo_e_ok});
                first_row += shard.row_count;
                if (has_offsets) next_offset += shard.row_count;
            }
        }
        if (!is_failure(error)) error = sender.send_current_batch();
    } catch (const messages_sender::sent_failure & failed) {
        error = failed.error;
    }
    // Once every load was heard, no message views the shards' metadata: it
    // goes before the commit, which needs only the participants.
    error = sender.hear_every_load(is_failure(error) ? error : yvo_e_ok);
    meta = {};
    return sender.finish(error);
}

} // namespace yvo::client
