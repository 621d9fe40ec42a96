#pragma once

#include "client/requests/batch_token.hpp"
#include "client/requests/node_request_completion.hpp"
#include "client/requests/reply_analysis.hpp"
#include "errors/chord_error.hpp"
#include "errors/network_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "log/emit_caught.hpp"
#include "network/call_deadline.hpp"
#include "network/completion.hpp"

#include <tbb/scalable_allocator.h>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <vector>

namespace yvo::client {

// What the grouped runs ask of a handle (see grouped_requests.hpp):
//   async_client(endpoint, requester)  -> {error, shared_ptr<Connection>}
//   async_request(connection, query)   -> error of starting the exchange
//   dispatch(task)                     runs the task on the handle's pool
//   requests_sent_inline()             the most requests of a node's group
//                                      that are sent from the caller's
//                                      thread rather than from a pool task
// and Connection::close(), which makes a pending exchange fail.

namespace detail {

// The failure a pool task reports in place of its exchange.
inline boost::system::error_code task_failure(const std::exception_ptr & failure) noexcept
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        return {ENOMEM, boost::system::generic_category()};
    } catch (...) {
        log::emit_caught(log::level::error, "dispatch");
    }
    return {ENOTRECOVERABLE, boost::system::generic_category()};
}

// One reply where a list was due answers none of a group of several
// requests: an invalid reply whatever its status (a status of the first
// request, "already set" for one, is not the group's). For a group of one a
// failure of the node keeps its own code; a success, or an informational
// status the group's policy would have judged, is an invalid reply too,
// never a success without data.
inline error_detail single_reply_to_group(std::size_t group_size, const chord::chord_carrier_reply & single)
{
    const auto & status = single.result.error;
    if (group_size == 1 && is_failure(map_error(status, yvo_e_origin_system_local)))
        return {status, map_error(status, yvo_e_origin_system_local)};
    const auto error = make_error_code(chord::error::unexpected_reply);
    return {error, map_error(error, yvo_e_origin_system_remote)};
}

// Folds the outcome of one node's exchange, its reply decoded into `reply`,
// into the run's policy; the node's outcome. `past_its_time`: a wait gave up
// on the node before its exchange failed, which then failed as timed out.
template <typename Policy>
error_detail fold_node_exchange(Policy & policy, const aliased_batch & batch,
                                const operation_result & outcome, chord::chord_message & reply,
                                bool past_its_time)
{
    const auto failed = [](const boost::system::error_code & error, yvo_error_origin_t origin) {
        return error_detail{error, map_error(error, origin)};
    };
    // The policy hears of a node left without its replies before the node
    // settles: the run's wait keeps the policy alive until then.
    const auto unanswered = [&](const boost::system::error_code & error) {
        note_unanswered(policy, batch, error);
    };
    if (outcome.error.failed()) {
        const auto error = past_its_time ? make_error_code(boost::system::errc::timed_out) : outcome.error;
        unanswered(error);
        return failed(error, yvo_e_origin_system_local);
    }
    if (const auto * replies = std::get_if<std::vector<chord::chord_carrier_reply>>(&reply)) {
        if (replies->size() != batch.size()) {
            const auto error = make_error_code(network::error::corrupted_data);
            unanswered(error);
            return failed(error, yvo_e_origin_system_remote);
        }
        // A policy that throws (an allocation while recording results) must
        // still leave the node with an outcome, or its wait never ends.
        boost::system::error_code error;
        try {
            error = policy.on_success(batch, *replies, outcome.data);
        } catch (...) {
            error = task_failure(std::current_exception());
        }
        // A policy that keeps what it needs of the replies lets them go now,
        // rather than when the run's last node has answered: a push's replies
        // (one record a shard) would otherwise all be held at once.
        if constexpr (requires { Policy::releases_replies; })
            if (Policy::releases_replies) reply = chord::chord_message{};
        return failed(error, yvo_e_origin_system_local);
    }
    if (const auto * single = std::get_if<chord::chord_carrier_reply>(&reply)) {
        if (batch.size() > 1)
            log::emit(log::level::error, "got a single carrier reply for a group of {} requests",
                      batch.size());
        unanswered(make_error_code(chord::error::unexpected_reply));
        return single_reply_to_group(batch.size(), *single);
    }
    auto detail = analyze_unexpected_chord_reply(reply);
    unanswered(detail.code);
    return detail;
}

// Folds the outcome of one node's exchange into its completion. Runs on an
// event-loop thread.
template <typename Completion>
boost::system::error_code complete_node_exchange(Completion & completion, const operation_result & outcome)
{
    auto detail = fold_node_exchange(*completion.policy, *completion.batch, outcome, *completion.reply,
                                     completion.past_its_time.load());
    const auto code = detail.code;
    completion.settle(std::move(detail));
    return code;
}

} // namespace detail

// The sender of one grouped run over several nodes: it starts each node's
// exchange and waits for all of them.
template <typename Handle, typename Completion> class async_sender
{
  public:
    using completion_pointer = std::shared_ptr<Completion>;

    async_sender() = default;

    async_sender(const async_sender &) = delete;
    async_sender & operator=(const async_sender &) = delete;

    // Every path out waits for the dispatched completions.
    ~async_sender()
    {
        if (!completions_.empty()) cancel_all();
    }

    void reserve(std::size_t count) { completions_.reserve(count); }
    void add(completion_pointer completion) { completions_.push_back(std::move(completion)); }
    std::size_t size() const noexcept { return completions_.size(); }

    using query_pointer = std::shared_ptr<async_query<chord::chord_message>>;

    // The query of one node's exchange, holding the payloads its message
    // will refer to: made before the node's task, so that the task holds
    // the one copy of their list the exchange keeps.
    static query_pointer make_query(const completion_pointer & completion,
                                    const batch_token::buffer_list & buffers)
    {
        auto query = std::allocate_shared<async_query<chord::chord_message>>(
            tbb::scalable_allocator<async_query<chord::chord_message>>{});
        // Room for the bytes of the message's properties too.
        query->payload_buffers.reserve(buffers.size() + 1);
        query->payload_buffers.assign(buffers.begin(), buffers.end());
        query->reply = completion->reply;
        query->completion = make_completion_routine([completion](operation_result outcome) {
            return detail::complete_node_exchange(*completion, outcome);
        });
        return query;
    }

    // Starts one node's exchange of `message` on its query; its outcome
    // reaches the completion later. A failure to start is the completion's
    // outcome at once. `more` holds bytes the message refers to beside the
    // query's payloads (or nothing).
    static void run_request(Handle & handle, const completion_pointer & completion,
                            const query_pointer & query, chord::chord_message message,
                            shared_buffer more = {})
    {
        query->request = std::move(message);
        if (more) query->payload_buffers.push_back(std::move(more));
        if (const auto error = handle.async_request(completion->client, query))
            completion->settle(error, yvo_e_origin_system_local);
    }

    using clock = std::chrono::steady_clock;

    // The end of a wait of `timeout_ms` from now. A time-out of 0 or less
    // only looks at what is done; one beyond the clock's range has passed
    // already (compared in milliseconds, so that nothing overflows).
    // A call bounded whole (network/call_deadline.hpp) waits no later than
    // its end.
    static clock::time_point deadline_in(std::int64_t timeout_ms)
    {
        const auto now = clock::now();
        if (timeout_ms <= 0) return now;
        const std::chrono::milliseconds budget{timeout_ms};
        if (budget > std::chrono::duration_cast<std::chrono::milliseconds>(clock::time_point::max() - now))
            return now;
        return network::within_call(now + budget);
    }

    // Waits for each completion in dispatch order, at most `timeout_ms` from
    // the start of its own wait: each node has its own budget.
    boost::system::error_code wait_for_results(std::int64_t timeout_ms)
    {
        return wait_each([timeout_ms] { return deadline_in(timeout_ms); }).code;
    }

    // The same, with the first failure's code as its node's judge mapped it
    // (a node's own status has the remote origin).
    error_detail wait_for_results_detail(std::int64_t timeout_ms)
    {
        return wait_each([timeout_ms] { return deadline_in(timeout_ms); });
    }

    // The same, with every node's outcome in dispatch order, for a run whose
    // answer says what each node did.
    std::vector<error_detail> wait_for_each_result(std::int64_t timeout_ms)
    {
        std::vector<error_detail> each;
        each.reserve(completions_.size());
        (void)wait_each([timeout_ms] { return deadline_in(timeout_ms); }, &each);
        return each;
    }

    // The same with one deadline for every node: a read whose nodes (and
    // batches) are in flight together waits one time-out, not one per late
    // node.
    boost::system::error_code wait_for_results_until(clock::time_point deadline)
    {
        return wait_each([deadline] { return network::within_call(deadline); }).code;
    }

    // Cancels every dispatched completion and waits for each, without limit.
    void cancel_all() noexcept
    {
        for (auto & completion : completions_) {
            completion->cancel();
            try {
                (void)completion->promise.get_future().get();
            } catch (...) {
                // Its outcome is dropped with the run.
                log::emit_caught(log::level::warning, "a cancelled exchange of a run");
            }
        }
        completions_.clear();
    }

  private:
    // A completion not done by its deadline has its connection closed and is
    // waited for until its exchange fails, and fails as timed out (the
    // exchange's own deadline, when it fires first, gives that code too).
    // The waiting thread sleeps. Returns the first failure in dispatch
    // order, and each node's outcome into `each` when given. A stored
    // exception is raised only once every completion has its result.
    template <typename Deadline>
    error_detail wait_each(const Deadline & deadline_of_next, std::vector<error_detail> * each = nullptr)
    {
        error_detail first;
        std::exception_ptr raised;
        for (auto & completion : completions_) {
            try {
                const auto detail = wait_for(*completion, deadline_of_next());
                if (each != nullptr) each->push_back(detail);
                if (detail.code.failed() && !first.code.failed()) first = detail;
            } catch (...) {
                if (!raised) raised = std::current_exception();
            }
        }
        completions_.clear();
        if (raised) std::rethrow_exception(raised);
        return first;
    }

    static error_detail wait_for(Completion & completion, clock::time_point deadline)
    {
        auto future = completion.promise.get_future();
        const bool expired = future.wait_until(deadline) != std::future_status::ready;
        if (expired) {
            completion.past_its_time = true;
            completion.cancel();
            future.wait();
        }
        if (future.wait_for(std::chrono::seconds{0}) == std::future_status::deferred)
            log::emit(log::level::error,
                      "unexpected deferred status while waiting for results at client id {}", completion.id);
        auto detail = future.get();
        if (expired && detail.code.failed()) {
            const auto timed_out = make_error_code(boost::system::errc::timed_out);
            return {timed_out, map_error(timed_out, yvo_e_origin_system_local)};
        }
        return detail;
    }

    std::vector<completion_pointer, tbb::scalable_allocator<completion_pointer>> completions_;
};

} // namespace yvo::client
