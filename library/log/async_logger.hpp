#pragma once

#include "log/client_info.hpp"
#include "log/level.hpp"
#include "log/log_packet.hpp"
#include "log/sink.hpp"
#include "log/sink_id.hpp"

#include <boost/lockfree/queue.hpp>
#include <boost/lockfree/stack.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <fmt/core.h>
#include <tbb/scalable_allocator.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <vector>

namespace yvo::log {

// The logger: a fixed pool of packets that emitting threads fill and queue
// without locks, and the sinks that one delivering thread at a time hands
// the queued packets to, in batches.
class async_logger
{
  public:
    static constexpr std::size_t packet_count = 10000;
    static constexpr std::size_t batch_size = 1000;

    explicit async_logger(level min_level);
    async_logger(const async_logger &) = delete;
    async_logger & operator=(const async_logger &) = delete;

    level min_level() const noexcept { return level_; }

    // Fills a free packet and queues it. Without a free packet, or when
    // copying the client information or formatting fails, the record is
    // dropped silently. Never blocks.
    void emit(level lvl, const client_info * info, fmt::string_view format, fmt::format_args args) noexcept;

    // Adds a sink under the next id.
    sink_id add_sink(log_sink sink);

    // Removes the sink with this id, of any kind; false when there is none.
    bool remove_sink(sink_id id);

    // Delivers one batch of at most `limit` (at most batch_size) packets,
    // the pending ones first; true when nothing more is waiting or no sink
    // took the batch. The caller holds mutex().
    bool partial_flush(std::size_t limit = batch_size) noexcept;

    // Delivers what was waiting when it was called, and nothing that came
    // after: a sink that logs, or threads that emit faster than a slow sink,
    // cannot keep it going. The mutex is taken for one batch at a time, so
    // that sinks can be added and removed between batches, and a stop
    // request is honoured between batches. Then flushes the standard streams
    // when a console sink exists.
    void flush(std::stop_token stop = {});

    // Gives back every waiting packet without delivering it: a forked child
    // drops the records its parent had queued, which the parent delivers.
    // The caller holds mutex().
    void discard_waiting() noexcept;

    // Destroys every sink.
    void destroy_sinks();

    std::mutex & mutex() noexcept { return mutex_; }

  private:
    using packet_storage = std::vector<log_packet, tbb::scalable_allocator<log_packet>>;
    using packet_pool = boost::lockfree::stack<log_packet *, boost::lockfree::capacity<packet_count>>;
    using packet_queue = boost::lockfree::queue<log_packet *, boost::lockfree::capacity<packet_count>>;

    bool offer_to_sinks(std::span<log_packet * const> batch) noexcept;
    void flush_console_streams() const noexcept;

    const level level_;
    packet_storage packets_;
    packet_pool pool_;
    std::mutex mutex_;
    boost::unordered_flat_map<std::uint64_t, log_sink> sinks_;
    std::atomic<std::uint64_t> next_sink_id_{0};
    packet_queue queue_;
    // At least the number of packets in queue_: raised before a push and
    // lowered after a pop, so that a flush can tell how many were waiting.
    std::atomic<std::size_t> queued_{0};
    // The last batch that no sink took; offered again first.
    std::vector<log_packet *> pending_;
    std::array<log_packet *, batch_size> batch_{};
};

} // namespace yvo::log
