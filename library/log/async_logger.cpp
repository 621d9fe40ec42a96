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

bool async_logger::partial_flush() noexcept
{
    std::size_t count = std::min(pending_.size(), batch_size);
    std::copy_n(pending_.begin(), count, batch_.begin());
    for (log_packet * packet = nullptr; count < batch_size && queue_.pop(packet);)
        batch_[count++] = packet;
    if (count == 0) {
        pending_.clear();
        return true;
    }
    const std::span<log_packet * const> batch{batch_.data(), count};
    if (offer_to_sinks(batch)) {
        pending_.clear();
        for (log_packet * packet : batch)
            pool_.push(packet);
        return count < batch_size;
    }
    if (pending_.empty()) {
        std::fprintf(stderr, "yvo log: could not deliver %zu log message(s) to any sink, will retry\n",
                     count);
    }
    // Capacity for a whole batch was reserved at construction: no allocation.
    pending_.assign(batch.begin(), batch.end());
    return true;
}

void async_logger::flush_console_streams() const noexcept
{
    for (const auto & [id, sink] : sinks_) {
        if (std::holds_alternative<log_sink_console>(sink)) log_sink_console::flush();
    }
}

void async_logger::flush()
{
    std::lock_guard lock{mutex_};
    while (!partial_flush()) {
    }
    flush_console_streams();
}

void async_logger::destroy_sinks()
{
    std::lock_guard lock{mutex_};
    sinks_.clear();
}

} // namespace yvo::log
