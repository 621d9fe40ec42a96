#pragma once

// The client side of grouped runs over the real transport, for end-to-end
// tests and benchmarks against the test cluster: a broker with its event
// loop, a pool of threads for the per-node tasks, and the ring of the
// cluster. It offers what the grouped runs, transactions without identity
// and operation batches ask of a handle.

#include "client/objects_tracker.hpp"
#include "client/perf_tracker.hpp"
#include "client/transaction_token.hpp"
#include "client/user_properties.hpp"
#include "crypto/weak_rand.hpp"
#include "network/client_broker.hpp"
#include "node/test_node.hpp"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

namespace yvo::test_node {

class grouped_client
{
  public:
    using async_connection = network::client::client;

    explicit grouped_client(const cluster & nodes,
                            std::chrono::milliseconds timeout = std::chrono::seconds{10})
        : _broker{timeout, 16, 2, network::client::client_settings{}}, _pool{2}
    {
        if (auto error = _broker.run()) throw boost::system::system_error(error, "grouped client");
        for (std::size_t i = 0; i < nodes.size(); ++i)
            ring.arcs.push_back(nodes.arc_of(i));
    }

    // A per-node task may still hold a connection when the run's wait ends:
    // its last copy must go before the broker that made the connection.
    ~grouped_client()
    {
        _pool.execute([this] { _tasks.wait(); });
        _broker.stop();
    }

    bool valid() const noexcept { return true; }

    // The cluster's ring; the nodes issue no transaction identity.
    yvo_error_t initialize_token(client::transaction_token & token, const yvo::id &, client::ring_mapping,
                                 client::uuid_generation generation)
    {
        if (generation == client::uuid_generation::generate) return yvo_e_not_implemented;
        token.ring = ring;
        if (ring.arcs.empty()) return yvo_e_unstable_cluster;
        token.node = ring.arcs.front().center;
        return yvo_e_ok;
    }

    operation_result send_request(const chord::node_info & node, const chord::chord_message & request,
                                  chord::chord_message & reply)
    {
        boost::asio::ip::tcp::endpoint local;
        return _broker.request(node.endpoint, "client request", request, reply, local);
    }

    std::pair<boost::system::error_code, network::client_broker::client_ptr>
    async_client(const chord::endpoint & endpoint, const char * context)
    {
        boost::system::error_code error;
        auto connection = _broker.async_pool().get_client(endpoint, context, error);
        return {error, std::move(connection)};
    }

    boost::system::error_code async_request(const network::client_broker::client_ptr & connection,
                                            const network::client_broker::query_ptr & query)
    {
        _broker.async_request(connection, query);
        return {};
    }

    template <typename Task> void dispatch(Task && task)
    {
        _pool.execute([&] { _tasks.run(std::forward<Task>(task)); });
    }

    std::int64_t grouped_timeout_ms() noexcept { return _broker.sync_pool().timeout().count(); }
    client::user_properties & properties() noexcept { return _properties; }
    client::perf_tracker & perf() noexcept { return _perf; }
    client::objects_tracker & objects() noexcept { return _objects; }
    crypto::thread_safe_weak_rand_generator & node_shuffle() noexcept { return _shuffle; }
    void drop_connections()
    {
        _broker.sync_pool().clear();
        _broker.async_pool().clear();
    }

    chord::map ring;

  private:
    network::client_broker _broker;
    tbb::task_arena _pool;
    tbb::task_group _tasks;
    client::user_properties _properties;
    client::perf_tracker _perf;
    client::objects_tracker _objects;
    crypto::thread_safe_weak_rand_generator _shuffle{crypto::clock_and_process_seed()};
};

} // namespace yvo::test_node
