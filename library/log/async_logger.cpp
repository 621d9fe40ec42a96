#include "log/async_logger.hpp"

#include "log/packet_fill.hpp"

#include <algorithm>
#include <cstdio>

namespace yvo::log {

async_logger::async_logger(level min_level) : level_{min_level}, packets_(packet_count)
{
    for (log_packet & packet : packets_)
        pool_.push(&packet);
    sinks_.reserve(100);
    pending_.reserve(batch_size);
}

void async_logger::emit(level lvl, const client_info * info, fmt::string_view format,
                        fmt::format_args args) noexcept
{
    log_packet * packet = nullptr;
    if (!pool_.pop(packet)) return;
    if (!fill_packet(*packet, lvl, info, format, args)) {
        pool_.push(packet);
        return;
    }
    queued_.fetch_add(1, std::memory_order_relaxed);
    // Cannot fail: the queue has room for every packet of the pool.
    queue_.push(packet);
}

sink_id async_logger::add_sink(log_sink sink)
{
    std::lock_guard lock{mutex_};
    const sink_id id{next_sink_id_.fetch_add(1)};
    sinks_.emplace(id.value(), std::move(sink));
    return id;
}

bool async_logger::remove_sink(sink_id id)
{
    std::lock_guard lock{mutex_};
    return sinks_.erase(id.value()) != 0;
}

bool async_logger::offer_to_sinks(std::span<log_packet * const> batch) noexcept
{
    bool taken = sinks_.empty();
    // Every sink gets the batch, even after one took it.
    for (auto & [id, sink] : sinks_)
        taken = send_to_sink(sink, batch) || taken;
    return taken;
}

bool async_logger::partial_flush(std::size_t limit) noexcept
{
    limit = std::min(limit, batch_size);
    const std::size_t from_pending = std::min(pending_.size(), limit);
    std::copy_n(pending_.begin(), from_pending, batch_.begin());
    std::size_t count = from_pending;
    for (log_packet * packet = nullptr; count < limit && queue_.pop(packet);) {
        queued_.fetch_sub(1, std::memory_order_relaxed);
        batch_[count++] = packet;
    }
    if (count == 0) return true;
    const std::span<log_packet * const> batch{batch_.data(), count};
    if (offer_to_sinks(batch)) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(from_pending));
        for (log_packet * packet : batch)
            pool_.push(packet);
        return count < limit;
    }
    if (pending_.empty()) {
        std::fprintf(stderr, "yvo log: could not deliver %zu log message(s) to any sink, will retry\n",
                     count);
    }
    // Packets came from the queue only after every pending one: appended,
    // they keep their order. Capacity for a whole batch was reserved at
    // construction: no allocation.
    pending_.insert(pending_.end(), batch.begin() + static_cast<std::ptrdiff_t>(from_pending), batch.end());
    return true;
}

void async_logger::discard_waiting() noexcept
{
    for (log_packet * packet = nullptr; queue_.pop(packet);) {
        queued_.fetch_sub(1, std::memory_order_relaxed);
        pool_.push(packet);
    }
    for (log_packet * packet : pending_)
        pool_.push(packet);
    pending_.clear();
}

void async_logger::flush_console_streams() const noexcept
{
    for (const auto & [id, sink] : sinks_) {
        if (std::holds_alternative<log_sink_console>(sink)) log_sink_console::flush();
    }
}

void async_logger::flush(std::stop_token stop)
{
    std::size_t left = 0;
    {
        std::lock_guard lock{mutex_};
        left = pending_.size() + queued_.load(std::memory_order_relaxed);
    }
    while (left > 0 && !stop.stop_requested()) {
        std::lock_guard lock{mutex_};
        const std::size_t limit = std::min(left, batch_size);
        if (partial_flush(limit)) break;
        left -= limit;
    }
    std::lock_guard lock{mutex_};
    flush_console_streams();
}

void async_logger::destroy_sinks()
{
    std::lock_guard lock{mutex_};
    sinks_.clear();
}

} // namespace yvo::log
