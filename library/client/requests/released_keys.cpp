#include "client/requests/released_keys.hpp"

namespace yvo::client {

void released_keys::record(const void * key, const char * label) noexcept
{
    if (_capacity == 0) return;
    try {
        const std::lock_guard guard{_lock};
        const std::uint64_t sequence = _next_sequence++;
        _by_key.insert_or_assign(key, record_of_key{label, sequence});
        _order.emplace_back(key, sequence);
        while (_order.size() > _capacity) {
            const auto [oldest, oldest_sequence] = _order.front();
            _order.pop_front();
            const auto found = _by_key.find(oldest);
            if (found != _by_key.end() && found->second.sequence == oldest_sequence) _by_key.erase(found);
        }
        _size.store(_by_key.size(), std::memory_order_release);
    } catch (...) {
        // Without memory for the record the release still happens; only the
        // later diagnosis of a stale address is lost.
    }
}

void released_keys::forget(const void * key) noexcept
{
    if (_size.load(std::memory_order_acquire) == 0) return;
    const std::lock_guard guard{_lock};
    _by_key.erase(key);
    _size.store(_by_key.size(), std::memory_order_release);
}

const char * released_keys::label_of(const void * key) const noexcept
{
    if (_size.load(std::memory_order_acquire) == 0) return nullptr;
    const std::lock_guard guard{_lock};
    const auto found = _by_key.find(key);
    return found == _by_key.end() ? nullptr : found->second.label;
}

} // namespace yvo::client
