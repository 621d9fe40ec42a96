#pragma once

#include "network/completion.hpp"
#include "network/fanned_request.hpp"
#include "network/idle_give_back.hpp"
#include "network/multiplexer.hpp"
#include "network/raw_client_broker.hpp"
#include "network/service.hpp"
#include "serialization/chord/chord_message.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

namespace yvo::network {

// Everything a handle sends goes through here: one event loop and two pools,
// "sync" for callers that block and "async" for exchanges completed on the
// loop. A failing exchange on a reused connection is replayed once; a replay
// that cannot connect reports the failure of the exchange it replays, which
// went out and may have been carried out.
class client_broker : public application::service<client_broker>
{
  public:
    using client_ptr = raw_client_broker::client_ptr;
    using query_ptr = std::shared_ptr<async_query<chord::chord_message>>;

    // Each pool gets half of `connections_per_address` per endpoint.
    client_broker(std::chrono::milliseconds timeout, std::uint64_t connections_per_address,
                  std::uint64_t thread_count, const client::client_settings & settings);
    ~client_broker();

    // Blocking exchange on a "sync" connection. On success `local_endpoint`
    // is the socket's own address.
    operation_result request(const boost::asio::ip::tcp::endpoint & endpoint, const char * context,
                             const chord::chord_message & request, chord::chord_message & reply,
                             boost::asio::ip::tcp::endpoint & local_endpoint);
    // Blocking exchanges with several nodes on "sync" connections: every
    // request is sent before the first reply is read, and the last one's
    // reply is read first. Each exchange has the outcome, and the replay,
    // that a `request` of its own would have.
    void request_each(std::span<fanned_request> requests, const char * context);

    // Exchange on a connection the caller took from the "async" pool; the
    // query's routine learns the outcome on the event loop.
    void async_request(const client_ptr & connection, const query_ptr & query);

    raw_client_broker & sync_pool() noexcept { return sync_; }
    raw_client_broker & async_pool() noexcept { return async_; }
    multiplexer & loop() noexcept { return loop_; }

    // What the handle's idle connections and the allocators keep goes back:
    // what the wait after the last exchange runs, callable at any time. The
    // caches of each runner's thread go back once that runner reaches what
    // this queues on it.
    void give_back_idle_memory();

    // Hands a good reply to the caller's routine; the connection goes back to
    // the pool unless the routine refuses the reply.
    boost::system::error_code process_completion(const client_ptr & connection, const query_ptr & query,
                                                 operation_result result);

  private:
    friend class application::service<client_broker>;

    boost::system::error_code run_impl();
    void stop_impl();
    void replay(const client_ptr & failed, const query_ptr & query, const boost::system::error_code & error);
    // Tells the caller's routine of a failure; an exception it throws is
    // logged, never left to the event loop.
    static void notify_failure(const query_ptr & query, const boost::system::error_code & error) noexcept;

    multiplexer loop_;
    raw_client_broker sync_;
    raw_client_broker async_;
    // Last: it goes first, while the pools it empties are still there.
    idle_give_back idle_;
};

} // namespace yvo::network
