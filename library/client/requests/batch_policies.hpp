#pragma once

#include "client/requests/batch_queuing.hpp"
#include "client/requests/batch_results.hpp"
#include "client/requests/reply_analysis.hpp"
#include "errors/chord_error.hpp"
#include "errors/network_error.hpp"

#include <mutex>
#include <span>
#include <vector>

namespace yvo::client {

// The failures of a grouped run's node that came with a reply, one of the
// wrong shape (another kind, another count), not from the exchange.
inline bool is_reply_shape_failure(const boost::system::error_code & error) noexcept
{
    return error == chord::error::unexpected_reply || error == network::error::corrupted_data;
}

// Folds each node's replies into the operations they answer. It also owns
// the writes of the failure paths, which the runs make through it.
struct update_results_batch_policy
{
    perf_tracker & tracker;
    objects_tracker & objects;
    std::span<yvo_operation_t> operations;

    template <typename Replies>
    boost::system::error_code on_success(const aliased_batch &, const Replies & replies,
                                         const shared_buffer & buffer)
    {
        return update_results(tracker, objects, operations, replies, buffer);
    }

    // The operations of one node's group.
    void fail_group(const aliased_batch & batch, yvo_error_t error) noexcept
    {
        update_results(operations, batch, error);
    }

    // Every operation of the run.
    void fail_all(yvo_error_t error) noexcept { update_results(operations, error); }

    // A node whose exchange failed may have applied its operations: they
    // take the failure, not "skipped", which tells that nothing was tried.
    // A reply of the wrong shape leaves them as the run's checks set them.
    void on_unanswered(const aliased_batch & batch, const boost::system::error_code & error) noexcept
    {
        if (!is_reply_shape_failure(error))
            update_results(operations, batch, map_error(error, yvo_e_origin_system_local));
    }
};

// Persistence statuses of a raw-table cursor: "not found on disk" and
// "iterator at its end".
namespace detail {
bool is_not_found(const boost::system::error_code & ec) noexcept;
bool is_iterator_end(const boost::system::error_code & ec) noexcept;
} // namespace detail

// Records the replies' profiles; the first failed status is the outcome.
// With `ignore_missing`, a node that has no such entry or whose cursor is at
// its end does not fail the run.
struct only_check_error_batch_policy
{
    perf_tracker & tracker;
    bool ignore_missing = false;

    template <typename Replies>
    boost::system::error_code on_success(const aliased_batch &, const Replies & replies,
                                         const shared_buffer &)
    {
        for (const auto & reply : replies) {
            record_profile(tracker, reply.result);
            const auto & status = reply.result.error;
            if (ignore_missing && (detail::is_not_found(status) || detail::is_iterator_end(status))) continue;
            if (status.failed()) return status;
        }
        return {};
    }
};

// Records the replies' profiles and hands each reply to `take`, one node's
// replies at a time (the nodes answer on threads of their own): for a run
// whose replies each answer a request of their own.
template <typename Take> struct each_reply_policy
{
    perf_tracker & tracker;
    Take take;
    std::mutex mutex{};

    boost::system::error_code on_success(const aliased_batch &,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &)
    {
        const std::lock_guard lock{mutex};
        for (const auto & reply : replies) {
            record_profile(tracker, reply.result);
            take(reply);
        }
        return {};
    }
};

// The failure writes of a run, for the policies that have them.
template <typename Policy>
void fail_group(Policy & policy, const aliased_batch & batch, yvo_error_t error) noexcept
{
    if constexpr (requires { policy.fail_group(batch, error); }) policy.fail_group(batch, error);
}

template <typename Policy> void fail_all(Policy & policy, yvo_error_t error) noexcept
{
    if constexpr (requires { policy.fail_all(error); }) policy.fail_all(error);
}

} // namespace yvo::client
