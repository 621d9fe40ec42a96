#pragma once

#include "network/completion.hpp"
#include "network/fanned_request.hpp"
#include "serialization/chord/chord_message.hpp"
#include "serialization/chord/system_information.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

namespace yvo::network::client {
class client;
}

namespace yvo::client {

// A connection of the "async" pool and one asynchronous exchange on it.
using async_connection_ptr = std::shared_ptr<network::client::client>;
using async_query_ptr = std::shared_ptr<async_query<chord::chord_message>>;

// The handle's request sender: one synchronous exchange with one endpoint,
// plus the small questions a node answers about itself. The exchange itself
// is the transport's (or a test's); everything here is built on it.
class node_client_requests
{
  public:
    virtual ~node_client_requests() = default;

    // Sends `request` and decodes the answer into `reply`. `label` names the
    // purpose of the exchange in the transport's diagnostics.
    virtual operation_result send_request(const chord::endpoint & endpoint, const char * label,
                                          const chord::chord_message & request,
                                          chord::chord_message & reply) = 0;

    // Several exchanges from the caller's thread, each with the outcome its
    // own send_request would have. This form makes them one after the other;
    // the transport's sends every request before it reads the first reply.
    virtual void send_requests(std::span<network::fanned_request> exchanges, const char * label);

    // The asynchronous path of grouped requests: a connection taken from the
    // "async" pool for `endpoint`, and an exchange started on it whose outcome
    // reaches the query's routine on the event loop. A sender without that
    // path refuses both with "operation not supported".
    virtual std::pair<boost::system::error_code, async_connection_ptr>
    async_client(const chord::endpoint & endpoint, const char * context);
    virtual boost::system::error_code async_request(const async_connection_ptr & connection,
                                                    const async_query_ptr & query);

    // The client's own address on the connection of the latest synchronous
    // exchange; the unset endpoint before the first one.
    chord::endpoint local_endpoint() const;

    // The node's own arc (not checked for validity).
    boost::system::error_code get_node_arc(const chord::endpoint & endpoint, chord::arc & arc);

    // One number the node reports about itself; 0 on failure.
    std::pair<std::uint64_t, boost::system::error_code> get_system_info(const chord::node_info & node,
                                                                        kernel::system_get_information kind);

    // Typed forms; the outputs are untouched on failure. A replication factor
    // outside 1 to 4 is logged and stored as 1.
    boost::system::error_code get_replication_factor(const chord::node_info & node, std::uint32_t & factor);
    boost::system::error_code get_server_max_in_buf_size(const chord::node_info & node, std::uint64_t & size);
    boost::system::error_code is_profiling_enabled(const chord::node_info & node, bool & enabled);
    boost::system::error_code is_async_pipelines_flush_enabled(const chord::node_info & node, bool & enabled);
    boost::system::error_code get_async_pipelines_queue_length(const chord::node_info & node,
                                                               std::uint64_t & length);

  protected:
    // Exchanges record the local address here; replica rating reads it from
    // other threads.
    void set_local_endpoint(const chord::endpoint & endpoint);

  private:
    mutable std::mutex local_lock_;
    chord::endpoint local_endpoint_;
};

} // namespace yvo::client
