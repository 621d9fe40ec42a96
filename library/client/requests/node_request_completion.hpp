#pragma once

#include "errors/error_detail.hpp"
#include "errors/map_error.hpp"
#include "serialization/chord/chord_message.hpp"

#include <tbb/scalable_allocator.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace yvo::client {

struct aliased_batch;

// Tells a policy that asks for it that a node's group got no reply of its
// own: the exchange failed, or the reply answered none of the requests one
// by one. The node may have applied the group all the same.
template <typename Policy>
void note_unanswered(Policy & policy, const aliased_batch & batch,
                     const boost::system::error_code & error) noexcept
{
    if constexpr (requires { policy.on_unanswered(batch, error); }) policy.on_unanswered(batch, error);
}

namespace detail {

// The completion of one node's exchange: the connection carrying it, the slot
// the reply is decoded into, and the promise of its outcome.
template <typename Connection> class node_request_completion_routine
{
  public:
    node_request_completion_routine(std::shared_ptr<Connection> connection, std::uint64_t client_id)
        : client{std::move(connection)}, id{client_id}, reply{std::allocate_shared<chord::chord_message>(
                                                            tbb::scalable_allocator<chord::chord_message>{})}
    {
    }

    // Fulfils the promise; a second call raises promise_already_satisfied.
    void set_result(const boost::system::error_code & code, yvo_error_origin_t origin)
    {
        fulfil(error_detail{code, map_error(code, origin)});
    }

    void fulfil(error_detail detail)
    {
        if (settled_.exchange(true)) throw std::future_error{std::future_errc::promise_already_satisfied};
        forget_connection();
        promise.set_value(std::move(detail));
    }

    // The failure paths that may race with a completion already delivered:
    // the first outcome wins and the others are dropped. False when dropped.
    bool settle(const boost::system::error_code & code, yvo_error_origin_t origin)
    {
        return settle(error_detail{code, map_error(code, origin)});
    }
    bool settle(error_detail detail)
    {
        if (settled_.exchange(true)) return false;
        forget_connection();
        promise.set_value(std::move(detail));
        return true;
    }

    // Ends the pending exchange: it fails and its failure completes the
    // routine. Once the exchange has its result the connection is forgotten
    // (it may be lent to another request already), and this does nothing.
    void cancel()
    {
        const std::lock_guard lock{mutex};
        if (!client) return;
        if constexpr (requires(Connection & connection) { connection.cancel(); })
            client->cancel();
        else
            client->close();
    }

    std::mutex mutex;
    std::shared_ptr<Connection> client;
    std::uint64_t id;
    // Set by a wait that gave up on the node before closing its connection:
    // the exchange's failure is then the time-out.
    std::atomic<bool> past_its_time{false};
    std::shared_ptr<chord::chord_message> reply;
    std::promise<error_detail> promise;

  private:
    void forget_connection()
    {
        const std::lock_guard lock{mutex};
        client.reset();
    }

    std::atomic<bool> settled_{false};
};

} // namespace detail

// The completion of one node of a grouped run: it folds the node's replies
// through the run's policy into the node's group.
template <typename Policy, typename Connection>
struct node_request_batch_completion : detail::node_request_completion_routine<Connection>
{
    node_request_batch_completion(std::shared_ptr<Connection> connection, std::uint64_t client_id,
                                  Policy * run_policy, const aliased_batch * node_batch)
        : detail::node_request_completion_routine<Connection>{std::move(connection), client_id},
          policy{run_policy}, batch{node_batch}
    {
    }

    Policy * policy;
    const aliased_batch * batch;
};

} // namespace yvo::client
