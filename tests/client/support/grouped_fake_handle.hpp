#pragma once

// A handle for the grouped runs, transactions and operation batches whose
// nodes live in the test: offline test nodes answer them; synchronous
// exchanges are answered on the caller's thread, asynchronous ones on a
// thread of their own (the event loop's role), pool tasks on threads too.
// Fault switches: a node that never answers until its connection closes, a
// node that answers one reply short, a node whose connection cannot be had.

#include "client/handle/perf_tracker.hpp"
#include "client/handle/user_properties.hpp"
#include "client/requests/batch_token.hpp"
#include "client/requests/objects_tracker.hpp"
#include "client/support/fake_cluster.hpp"
#include "crypto/weak_rand.hpp"
#include "errors/network_error.hpp"
#include "network/completion.hpp"
#include "node/offline_nodes.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace yvo::client::test_support {

struct fake_connection
{
    std::size_t node = 0;
    std::mutex mutex;
    std::condition_variable closed_signal;
    bool closed = false;

    void close()
    {
        {
            const std::lock_guard lock{mutex};
            closed = true;
        }
        closed_signal.notify_all();
    }
};

class grouped_fake_handle
{
  public:
    using async_connection = fake_connection;

    explicit grouped_fake_handle(std::size_t node_count) : ring_model{node_count}, nodes(node_count)
    {
        for (std::size_t i = 0; i < node_count; ++i)
            ring.arcs.push_back(ring_model.arc_of(i));
    }

    ~grouped_fake_handle() { join(); }

    // Waits for every thread the handle started.
    void join()
    {
        std::vector<std::jthread> threads;
        {
            const std::lock_guard lock{threads_mutex_};
            threads.swap(threads_);
        }
        threads.clear();
    }

    bool valid() const noexcept { return true; }

    yvo_error_t initialize_token(transaction_token & token, const yvo::id &, ring_mapping,
                                 uuid_generation generation)
    {
        ++tokens;
        token.ring = ring;
        if (ring.arcs.empty()) return yvo_e_unstable_cluster;
        token.node = ring.arcs.front().center;
        if (generation == uuid_generation::generate) token.uuid = yvo::uuid{{1, 2}, yvo::id{3, 4, 5, 6}, 7};
        return yvo_e_ok;
    }

    operation_result send_request(const chord::node_info & node, const chord::chord_message & request,
                                  chord::chord_message & reply)
    {
        ++sync_exchanges;
        return answer(ring_model.index_of(node.endpoint), request, reply);
    }

    std::pair<boost::system::error_code, std::shared_ptr<fake_connection>>
    async_client(const chord::endpoint & endpoint, const char *)
    {
        const std::size_t index = ring_model.index_of(endpoint);
        if (no_connection.contains(index)) return {refused(), nullptr};
        auto connection = std::make_shared<fake_connection>();
        connection->node = index;
        return {{}, connection};
    }

    boost::system::error_code async_request(std::shared_ptr<fake_connection> connection,
                                            std::shared_ptr<async_query<chord::chord_message>> query)
    {
        ++async_exchanges;
        if (throw_on_request) throw std::bad_alloc{};
        start([this, connection, query] {
            const std::size_t index = connection->node;
            if (hanging.contains(index)) {
                std::unique_lock lock{connection->mutex};
                connection->closed_signal.wait(lock, [&] { return connection->closed; });
            }
            if (closed(*connection)) {
                notify_error(query->completion, make_error_code(network::error::closed_by_peer));
                return;
            }
            auto outcome = answer(index, query->request, *query->reply);
            (void)invoke(query->completion, std::move(outcome));
        });
        return {};
    }

    // With `drop_tasks`, a task is released without running, as a pool that
    // goes away releases its queue.
    template <typename Task> void dispatch(Task && task)
    {
        if (throw_on_dispatch) throw std::bad_alloc{};
        ++dispatched;
        if (drop_tasks) return;
        start(std::forward<Task>(task));
    }

    std::size_t requests_sent_inline() const noexcept { return sent_inline; }
    std::int64_t grouped_timeout_ms() const noexcept { return timeout_ms; }
    std::uint64_t client_max_batch_load() const noexcept { return max_batch_load; }
    user_properties & properties() noexcept { return properties_; }
    perf_tracker & perf() noexcept { return perf_; }
    objects_tracker & objects() noexcept { return objects_; }
    crypto::thread_safe_weak_rand_generator & node_shuffle() noexcept { return shuffle_; }
    void drop_connections() { ++drops; }

    // The node that owns an alias.
    std::size_t owner_of(const std::string & alias) const
    {
        return ring_model.owner_of(compute_alias_id(alias));
    }

    simulated_ring ring_model;
    chord::map ring;
    test_node::offline_nodes nodes;
    std::set<std::size_t> hanging;
    std::set<std::size_t> short_reply;
    std::set<std::size_t> no_connection;
    // Starting an exchange throws, as an allocation failure would.
    bool throw_on_request = false;
    // Handing a task to the pool throws, as an allocation failure would.
    bool throw_on_dispatch = false;
    // Nodes that answer a batch with one carrier reply, the first one's.
    std::set<std::size_t> single_reply;
    bool drop_tasks = false;
    // The largest group sent from the caller's thread: none unless a test
    // says so, so that the pool's tasks are what the faults above meet.
    std::size_t sent_inline = 0;
    std::atomic<int> dispatched{0};
    std::int64_t timeout_ms = 60000;
    // The most requests of one kind a message carries, as a handle's load.
    std::uint64_t max_batch_load = 256;
    std::atomic<int> sync_exchanges{0};
    std::atomic<int> async_exchanges{0};
    std::atomic<int> tokens{0};
    std::atomic<int> drops{0};

  private:
    static bool closed(fake_connection & connection)
    {
        const std::lock_guard lock{connection.mutex};
        return connection.closed;
    }

    template <typename Task> void start(Task && task)
    {
        const std::lock_guard lock{threads_mutex_};
        threads_.emplace_back(std::forward<Task>(task));
    }

    // A batch is answered reply by reply, in order; the contents are laid in
    // one buffer that the outcome keeps alive.
    operation_result answer(std::size_t index, const chord::chord_message & request,
                            chord::chord_message & reply)
    {
        if (index >= nodes.size()) return {refused(), {}};
        const auto * batch = std::get_if<std::vector<chord::chord_carrier_request>>(&request);
        if (batch == nullptr) {
            const auto * single = std::get_if<chord::chord_carrier_request>(&request);
            if (single == nullptr) return {refused(), {}};
            std::string content;
            auto carried = nodes.answer(index, *single, content);
            auto data = std::make_shared<yvo::buffer>(slice{std::string_view{content}});
            carried.result.content = boost::asio::const_buffer{data->data(), data->size()};
            reply = std::move(carried);
            return {{}, std::move(data)};
        }
        std::vector<chord::chord_carrier_reply> replies;
        std::vector<std::string> contents;
        for (const auto & carried : *batch) {
            contents.emplace_back();
            replies.push_back(nodes.answer(index, carried, contents.back()));
        }
        if (short_reply.contains(index) && !replies.empty()) replies.pop_back();
        if (single_reply.contains(index) && !replies.empty()) {
            reply = std::move(replies.front());
            return {};
        }
        std::string joined;
        for (const auto & content : contents)
            joined += content;
        auto data = std::make_shared<yvo::buffer>(slice{std::string_view{joined}});
        std::size_t offset = 0;
        for (std::size_t k = 0; k < replies.size(); ++k) {
            replies[k].result.content = boost::asio::const_buffer{data->data() + offset, contents[k].size()};
            offset += contents[k].size();
        }
        reply = std::move(replies);
        return {{}, std::move(data)};
    }

    user_properties properties_;
    perf_tracker perf_;
    objects_tracker objects_;
    crypto::thread_safe_weak_rand_generator shuffle_{42};
    std::mutex threads_mutex_;
    std::vector<std::jthread> threads_;
};

} // namespace yvo::client::test_support
