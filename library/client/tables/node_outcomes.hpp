#pragma once

// What each node of a broadcast run did with its request: carried it out,
// refused it with a status of its own, answered something that cannot be
// read, or left it without an answer after the request may have reached it. A broadcast addresses each node's
// request to the node's own id (broadcast.hpp), which names the node here.

#include "client/requests/batch_token.hpp"
#include "errors/map_error.hpp"
#include "log/emit_caught.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace yvo::client {

enum class node_outcome : std::uint8_t
{
    done,
    refused,
    unreadable,
    unanswered,
};

struct node_report
{
    yvo::id node;
    node_outcome outcome = node_outcome::done;
    yvo_error_t error = yvo_e_ok;
};

// Wraps the run's own policy, which still decides each node's outcome code.
// Nodes report from the event loop's threads at the same time.
template <typename Policy> class node_outcome_policy
{
  public:
    explicit node_outcome_policy(Policy inner) : inner_{std::move(inner)} {}

    template <typename Replies>
    boost::system::error_code on_success(const aliased_batch & batch, const Replies & replies,
                                         const shared_buffer & data)
    {
        const auto error = inner_.on_success(batch, replies, data);
        bool refused = false;
        for (const auto & reply : replies)
            refused = refused || reply.result.error.failed();
        // An answer that could not be read leaves what the node did unknown.
        const node_outcome outcome = !error.failed() ? node_outcome::done
                                     : refused       ? node_outcome::refused
                                                     : node_outcome::unreadable;
        note(batch, outcome, error.failed() ? map_error(error, yvo_e_origin_system_remote) : yvo_e_ok);
        return error;
    }

    void on_unanswered(const aliased_batch & batch, const boost::system::error_code & error) noexcept
    {
        try {
            note(batch, node_outcome::unanswered, map_error(error, yvo_e_origin_system_local));
        } catch (...) {
            // Without room for the report the node counts as not done.
            log::emit_caught(log::level::error, "the note of a node that did not answer");
        }
    }

    // Read once the run is over: the report of `node`, or, for a node that
    // reported nothing (the run ended before its exchange), the run's
    // failure as its own.
    node_report report_of(const yvo::id & node, const boost::system::error_code & run) const
    {
        for (const auto & report : reports_)
            if (report.node == node) return report;
        return {node, run.failed() ? node_outcome::unanswered : node_outcome::done,
                run.failed() ? map_error(run, yvo_e_origin_system_local) : yvo_e_ok};
    }

  private:
    void note(const aliased_batch & batch, node_outcome outcome, yvo_error_t error)
    {
        if (batch.requests.empty()) return;
        const std::lock_guard lock{mutex_};
        reports_.push_back({batch.requests.front().target, outcome, error});
    }

    Policy inner_;
    std::mutex mutex_;
    std::vector<node_report> reports_;
};

} // namespace yvo::client
