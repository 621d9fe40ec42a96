#pragma once

#include "client/handle/async_push_ledger.hpp"
#include "client/handle/connection_broker.hpp"
#include "client/handle/perf_tracker.hpp"
#include "client/handle/security_material.hpp"
#include "client/handle/ttl_move_owner.hpp"
#include "client/handle/user_properties.hpp"
#include "client/readers/owned_schema.hpp"
#include "client/readers/table_cache_storage.hpp"
#include "client/readers/table_schema_types.hpp"
#include "client/requests/node_client_requests.hpp"
#include "client/requests/objects_tracker.hpp"
#include "client/requests/rollback_ledger.hpp"
#include "client/ring/endpoint_set.hpp"
#include "client/ring/node_client_ring.hpp"
#include "client/ring/replica_choice.hpp"
#include "crypto/weak_rand.hpp"
#include "network/call_deadline.hpp"
#include "network/completion.hpp"
#include "records/entries/alias.hpp"
#include "serialization/chord/chord_message.hpp"
#include "serialization/uuid.hpp"

#include <yvo/error.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace date {
class time_zone;
}

namespace yvo::client {

struct thread_pool;
struct transaction_token;
enum class ring_mapping : std::uint8_t;
enum class uuid_generation : std::uint8_t;

// The client handle: the object behind a yvo_handle_t. It keeps one client
// session's settings, its connection broker, its view of the ring, its key
// material, everything it handed out, and the last error of the flat
// interface. Its first word tells a live handle from anything else.
class node_client_base
{
  public:
    static constexpr std::uint32_t live_word = 0x5E271337u;
    static constexpr std::uint32_t dead_word = 0xDEADBEEFu;

    static constexpr std::uint64_t default_connections_per_address = 16;
    static constexpr std::uint64_t default_max_cardinality = 100003;
    static constexpr std::uint64_t default_max_batch_load = 256;
    static constexpr std::uint64_t default_query_max_length = 100000;

    node_client_base(std::int64_t timeout_ms, std::int32_t compression, std::uint64_t client_max_in_buf_size,
                     std::uint64_t second_buffer_size, std::int64_t stabilization_max_wait_ms,
                     std::int64_t transaction_max_wait_ms);
    ~node_client_base();

    node_client_base(const node_client_base &) = delete;
    node_client_base & operator=(const node_client_base &) = delete;

    // Not null and holding the live word.
    static bool valid(const node_client_base * handle) noexcept
    {
        return handle != nullptr && handle->validity_ == live_word;
    }
    bool valid() const noexcept { return valid(this); }

    // Last error of the flat interface. Never throws: a failure to store the
    // message is dropped (the code still reaches the caller).
    void set_last_error(yvo_error_t code, std::string_view message) noexcept;
    std::pair<yvo_error_t, std::string> last_error() const;

    // Settings; see the option functions for their bounds.
    yvo_error_t set_timeout(std::int64_t milliseconds) noexcept;
    std::pair<yvo_error_t, std::int64_t> get_timeout() const noexcept;
    yvo_error_t set_stabilization_max_wait(std::int64_t milliseconds) noexcept;
    std::pair<yvo_error_t, std::int64_t> get_stabilization_max_wait() const noexcept;
    // Read on every stabilized call: one plain load.
    std::int64_t stabilization_max_wait() const noexcept
    {
        return stabilization_max_wait_.load(std::memory_order_relaxed);
    }
    yvo_error_t set_transaction_max_wait(std::int64_t milliseconds) noexcept;
    std::pair<yvo_error_t, std::int64_t> get_transaction_max_wait() const noexcept;
    yvo_error_t set_client_max_in_buf_size(std::uint64_t bytes) noexcept;
    std::pair<yvo_error_t, std::uint64_t> get_client_max_in_buf_size() const noexcept;
    std::uint64_t cluster_max_in_buf_size() const noexcept
    {
        return cluster_max_in_buf_size_.load(std::memory_order_relaxed);
    }
    yvo_error_t set_connection_per_address_soft_limit(std::uint64_t count) noexcept;
    std::uint64_t connection_per_address_soft_limit() const noexcept;
    yvo_error_t set_client_max_parallelism(std::uint64_t thread_count);
    std::uint64_t client_max_parallelism() const noexcept
    {
        return client_max_parallelism_.load(std::memory_order_relaxed);
    }
    void set_client_max_batch_load(std::uint64_t shard_count) noexcept;
    std::uint64_t client_max_batch_load() const noexcept
    {
        return client_max_batch_load_.load(std::memory_order_relaxed);
    }
    void set_client_load_balancing(bool enabled) noexcept
    {
        load_balancing_.store(enabled, std::memory_order_relaxed);
    }
    bool client_load_balancing() const noexcept { return load_balancing_.load(std::memory_order_relaxed); }
    yvo_error_t set_max_cardinality(std::uint64_t count) noexcept;
    std::uint64_t max_cardinality() const noexcept
    {
        return max_cardinality_.load(std::memory_order_relaxed);
    }
    void set_query_max_length(std::uint64_t length) noexcept
    {
        query_max_length_.store(length, std::memory_order_relaxed);
    }
    std::uint64_t query_max_length() const noexcept
    {
        return query_max_length_.load(std::memory_order_relaxed);
    }
    yvo_error_t set_compression(std::int32_t compression) noexcept;
    std::int32_t compression() const noexcept { return compression_.load(std::memory_order_relaxed); }
    yvo_error_t set_encryption(std::int32_t encryption) noexcept;
    yvo_error_t set_parquet_compression(std::int32_t compression);
    yvo_error_t set_parquet_compression_level(std::int32_t compression, std::int32_t level);
    std::pair<std::int32_t, std::int32_t> get_parquet_compression() const;
    yvo_error_t set_timezone(std::string_view name);
    std::pair<yvo_error_t, const date::time_zone *> get_timezone() const noexcept;

    // Buffers handed out through the flat interface, owned by the objects
    // tracker until released. Null for 0 bytes; memory exhaustion throws.
    void * alloc_buffer(std::size_t size);
    void * copy_alloc_buffer(std::span<const std::byte> bytes);
    void move_to_buffer(std::string && text, const char ** data, std::size_t * size);

    // Parses a cluster URI, keeps its endpoints as the seeds and connects.
    yvo_error_t connect(const char * uri);
    yvo_error_t connect(const endpoint_set & endpoints);
    // Connected once: the seeds that reconnection reuses.
    bool has_seed_endpoints() const;
    // Reconnects to the seeds and refetches the ring until it answers or the
    // stabilization wait has passed.
    yvo_error_t reset_and_wait_for_stabilization();
    // A copy of the ring map; `fresh` walks the ring again. The caller holds
    // the ring's mutex exclusively.
    std::pair<yvo_error_t, chord::map> fetch_map(bool fresh);
    // Asks a node for a transaction identity; the stamp is zero on failure.
    std::pair<yvo_error_t, yvo::uuid> generate_timestamp(const chord::node_info & node);

    // The node lookups that request paths hand to the request builder. The
    // owner of `key`, taking the ring's lock around the ring's own lookup:
    boost::system::error_code find_successor(const yvo::id & key, chord::carrier_type type,
                                             chord::node_info & node, bool force);
    // One of the entry's replicas, drawn by closeness to this client:
    boost::system::error_code find_best_replica(const yvo::id & key, chord::carrier_type type,
                                                chord::node_info & node, bool force);
    boost::system::error_code rate_replicas(const yvo::id & key, chord::carrier_type type, bool force,
                                            chord::detail::ratings & rated);

    // One exchange with a known node; node-down failures forget its arc.
    operation_result send_request(const chord::node_info & node, const chord::chord_message & request,
                                  chord::chord_message & reply);
    // Exchanges with several known nodes from the caller's thread (`nodes[i]`
    // is the node of `exchanges[i]`): every request is sent before the first
    // reply is read, and each node's outcome is what send_request gives it.
    void send_requests(std::span<const chord::node_info> nodes, std::span<network::fanned_request> exchanges);

    // A node's own arc; the node form forgets a node found down.
    yvo_error_t get_node_arc(const chord::node_info & node, chord::arc & arc);
    yvo_error_t get_node_arc(const chord::endpoint & endpoint, chord::arc & arc);

    // Settings the cluster decides, asked of the first cached node.
    yvo_error_t update_replication_factor();
    yvo_error_t update_server_max_in_buf_size();
    yvo_error_t update_profiling_setting();
    std::uint32_t replication_factor() const noexcept
    {
        return static_cast<std::uint32_t>(replication_factor_.load(std::memory_order_relaxed));
    }
    bool profiling_enabled() const noexcept { return profiling_.load(std::memory_order_relaxed); }

    // Cluster-wide readings of the asynchronous pipelines.
    yvo_error_t get_cluster_async_flush(bool & enabled);
    yvo_error_t get_cluster_async_queue_length(std::uint64_t & length);

    // The exchange with the nodes that the ring's requests go through; until
    // one is set every remote call of the ring fails.
    void set_request_sender(std::unique_ptr<node_client_requests> sender);

    // The flat-interface code of a request path's error (0 for success); a
    // failure of the connection origin also empties the cached ring, so that
    // the next map fetch walks the ring again.
    yvo_error_t invalidate_on_error(const boost::system::error_code & error);

    // What grouped runs, transactions and operation batches use (see
    // grouped_requests.hpp and operation_batches.hpp).
    using async_connection = network::client::client;
    // A connection of the "async" pool, for the grouped requester `context`.
    std::pair<boost::system::error_code, async_connection_ptr> async_client(const chord::endpoint & endpoint,
                                                                            const char * context);
    // Starts an exchange on such a connection; its outcome reaches the
    // query's routine on the event loop.
    boost::system::error_code async_request(const async_connection_ptr & connection,
                                            const async_query_ptr & query);
    // Runs the task on the handle's thread pool (on the caller's thread while
    // the pool is being rebuilt). An exception leaving the task is logged.
    void dispatch(std::function<void()> task);
    // The asynchronous client pushes in flight, which the handle's later
    // calls wait for, and the failure among them that one call reports.
    async_push_ledger & async_pushes() noexcept { return async_pushes_; }
    // The rollbacks some node never confirmed, which the handle's next calls
    // send again (rollback_ledger.hpp).
    rollback_ledger & rollbacks() noexcept { return rollbacks_; }
    // A node's group of at most this many requests has its message made and
    // its exchange started on the caller's thread: handing it to a pool
    // thread (a wake-up, then the event loop's) costs a small statement more
    // than making the message of a few requests. Larger groups (a push's
    // shards) are made on the pool, side by side.
    static constexpr std::size_t requests_sent_inline() noexcept { return 64; }
    // Each node's wait in a grouped run: the "sync" pool's time-out, or what
    // is left of a call bounded whole (network/call_deadline.hpp).
    std::int64_t grouped_timeout_ms() const noexcept
    {
        const std::chrono::milliseconds timeout{
            broker_->sync_pool().timeout_ms.load(std::memory_order_relaxed)};
        return network::within_call(timeout).count();
    }
    // The time-out itself, unbounded by the call: what bounds a call whole.
    std::chrono::milliseconds call_timeout() const noexcept
    {
        return std::chrono::milliseconds{broker_->sync_pool().timeout_ms.load(std::memory_order_relaxed)};
    }
    // Whether the blocking exchanges encipher every frame: then a reply that
    // authenticates is the node's answer to the request it follows, and an
    // earlier answer played back by someone on the path is refused. On a
    // plain link nothing in a reply that carries no request id (an arc, a
    // bare result) tells it from one the node sent earlier.
    bool replies_enciphered() const noexcept
    {
        return broker_->sync_pool().encryption.load(std::memory_order_relaxed);
    }
    // Draws the node orders of grouped runs.
    crypto::thread_safe_weak_rand_generator & node_shuffle() noexcept { return node_shuffle_; }
    yvo_error_t initialize_token(transaction_token & token, const yvo::id & id, ring_mapping mapping,
                                 uuid_generation generation);

    // Empties both pools and the cached ring, so the next request reconnects.
    void drop_connections();
    // Connects again through the seeds kept by the first connection.
    yvo_error_t connect_to_seeds();

    // Table schemas through the schema cache. The returned schema shares
    // nothing with the cache.
    std::pair<owned_schema, yvo_error_t> ts_get_table_info(const yvo::alias<> & table,
                                                           read_from_cache cached);
    column_lookup_result ts_get_column_info(const yvo::alias<> & table, std::string_view column);
    // After an operation that changes or removes the table.
    yvo_error_t ts_remove_table_from_cache(const yvo::alias<> & table);

    // The pieces other parts of the library work with.
    objects_tracker & objects() noexcept { return objects_; }
    node_client_ring_thread_safe & ring() noexcept { return ring_; }
    connection_broker & broker() noexcept { return *broker_; }
    const connection_broker & broker() const noexcept { return *broker_; }
    crypto::thread_safe_weak_rand_generator & random() noexcept { return retry_jitter_; }
    perf_tracker & perf() noexcept { return perf_; }
    table_cache_storage & table_cache() noexcept { return table_cache_; }
    ttl_move_owner & ttl_moves() noexcept { return ttl_moves_; }
    user_properties & properties() noexcept { return user_properties_; }
    // "$query": the text of the query in flight, sent with the other user
    // properties (while they are enabled). A text without bytes removes it;
    // a final zero byte is not part of it.
    void set_user_properties_query_string(slice text);
    // The security material as it is now; the setters publish new versions
    // through the store.
    security_snapshot security() const { return security_->snapshot(); }
    security_store & security_material_store() noexcept { return *security_; }
    bool ring_empty();

    // How a rebuilt broker is started; replaceable to exercise a failed start.
    void set_broker_starter(broker_starter starter) noexcept { start_broker_ = starter; }

  private:
    // After a ring connection: replication factor, server input buffer size,
    // profiling, in this order; the first failure is logged and returned.
    yvo_error_t refresh_cluster_settings();
    // Connects again to the seeds when the ring view holds no arc.
    yvo_error_t connect_if_ring_empty();
    // The request sender, read under the ring's lock; the caller shares its
    // ownership for as long as it uses it.
    std::shared_ptr<node_client_requests> current_sender();

    std::uint32_t validity_ = live_word;
    std::atomic<std::uint64_t> client_max_parallelism_;
    std::shared_ptr<security_store> security_;
    // Shared with the transport built on it.
    std::shared_ptr<connection_broker> broker_;
    broker_starter start_broker_ = &start_broker_service;
    // Shared with the threads using it, so that a replacement never pulls it
    // from under an exchange.
    std::shared_ptr<node_client_requests> requests_;
    // Set by the first connection to the ring, never cleared: the thread count
    // is fixed from then on, even once the cached ring was emptied.
    std::atomic<bool> has_connected_{false};
    node_client_ring_thread_safe ring_;
    objects_tracker objects_;
    std::atomic<std::int32_t> compression_;
    mutable std::mutex parquet_lock_;
    std::int32_t parquet_compression_;
    std::int32_t parquet_level_;
    std::atomic<std::int64_t> stabilization_max_wait_;
    std::atomic<std::int64_t> transaction_max_wait_;
    mutable std::mutex seeds_lock_;
    endpoint_set seed_endpoints_;
    std::atomic<std::uint64_t> replication_factor_{1};
    std::atomic<std::uint64_t> cluster_max_in_buf_size_{0};
    std::atomic<bool> profiling_{false};
    std::atomic<bool> load_balancing_{false};
    perf_tracker perf_;
    std::atomic<std::uint64_t> max_cardinality_{default_max_cardinality};
    std::atomic<std::uint64_t> client_max_batch_load_{default_max_batch_load};
    std::unique_ptr<thread_pool> thread_pool_;
    async_push_ledger async_pushes_;
    rollback_ledger rollbacks_;
    crypto::thread_safe_weak_rand_generator retry_jitter_;
    crypto::thread_safe_weak_rand_generator node_shuffle_{crypto::clock_and_process_seed()};
    replica_engine replica_engine_;
    mutable std::mutex last_error_lock_;
    yvo_error_t last_error_code_ = yvo_e_ok;
    std::string last_error_message_;
    // Whether the last error is success (no message), written under the
    // lock: a success over a success then takes no lock, which a walk
    // calling a function per cell pays for every call.
    std::atomic<bool> last_error_ok_{true};
    std::atomic<std::uint64_t> query_max_length_{default_query_max_length};
    user_properties user_properties_;
    table_cache_storage table_cache_;
    ttl_move_owner ttl_moves_;
    std::atomic<const date::time_zone *> timezone_{nullptr};
};

// max(1, hardware threads / 2).
std::uint64_t default_client_max_parallelism() noexcept;

// The handle behind a flat-interface pointer.
inline node_client_base * as_client(void * handle) noexcept
{
    return static_cast<node_client_base *>(handle);
}

} // namespace yvo::client
