#include "client/handle/handle_registry.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/requests/objects_tracker.hpp"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace yvo::client {

namespace {

// Serials below 2^16 would give tokens inside user space.
constexpr std::uint64_t first_handle_serial = std::uint64_t{1} << 16;
constexpr std::uint64_t handle_serial_end = std::uint64_t{1} << 32;
constexpr std::uint64_t object_number_mask = 0xFFFF'FFFFu;

struct registered_handle
{
    node_client_base * handle;
    // The number of the last object token handed out.
    std::atomic<std::uint32_t> objects{0};
};

struct live_handles_state
{
    std::shared_mutex lock;
    std::unordered_map<std::uint64_t, std::unique_ptr<registered_handle>> handles;
    // Wraps only after 2^32 - 2^16 handles, skipping serials still in use.
    std::uint64_t next_serial = first_handle_serial;
};

// Never destroyed: a handle left open at exit is still found by whatever
// runs after static destruction began.
live_handles_state & live_handles()
{
    static live_handles_state * const state = new live_handles_state;
    return *state;
}

std::uint64_t token_value(const void * token) noexcept
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(token));
}

const void * make_token(std::uint64_t serial, std::uint32_t number) noexcept
{
    return reinterpret_cast<const void *>(static_cast<std::uintptr_t>(serial << 32 | number));
}

// The serial of a token, 0 when the token cannot be one of ours.
std::uint64_t token_serial(std::uint64_t value) noexcept
{
    const std::uint64_t serial = value >> 32;
    return serial >= first_handle_serial && serial < handle_serial_end ? serial : 0;
}

// The registered handle of `serial`, under the caller's lock.
registered_handle * registered_entry(live_handles_state & state, std::uint64_t serial) noexcept
{
    if (serial == 0) return nullptr;
    const auto found = state.handles.find(serial);
    return found == state.handles.end() ? nullptr : found->second.get();
}

} // namespace

const void * handle_registry::add(node_client_base * handle)
{
    auto & state = live_handles();
    auto entry = std::make_unique<registered_handle>(handle);
    const std::unique_lock lock{state.lock};
    std::uint64_t serial = 0;
    do {
        serial = state.next_serial++;
        if (state.next_serial == handle_serial_end) state.next_serial = first_handle_serial;
    } while (state.handles.contains(serial));
    state.handles.emplace(serial, std::move(entry));
    return make_token(serial, 0);
}

node_client_base * handle_registry::find(const void * token) noexcept
{
    const std::uint64_t value = token_value(token);
    if ((value & object_number_mask) != 0) return nullptr;
    auto & state = live_handles();
    const std::shared_lock lock{state.lock};
    const auto * entry = registered_entry(state, token_serial(value));
    return entry == nullptr ? nullptr : entry->handle;
}

node_client_base * handle_registry::remove(const void * token) noexcept
{
    const std::uint64_t value = token_value(token);
    if ((value & object_number_mask) != 0) return nullptr;
    const std::uint64_t serial = token_serial(value);
    if (serial == 0) return nullptr;
    auto & state = live_handles();
    std::unique_ptr<registered_handle> removed;
    {
        const std::unique_lock lock{state.lock};
        const auto found = state.handles.find(serial);
        if (found == state.handles.end()) return nullptr;
        removed = std::move(found->second);
        state.handles.erase(found);
    }
    // Lookups kept from before no longer hold: the handle's tokens now miss.
    objects_tracker::advance_generation();
    return removed->handle;
}

const void * handle_registry::new_object_token(const void * handle_token) noexcept
{
    const std::uint64_t value = token_value(handle_token);
    if ((value & object_number_mask) != 0) return nullptr;
    const std::uint64_t serial = token_serial(value);
    auto & state = live_handles();
    const std::shared_lock lock{state.lock};
    auto * entry = registered_entry(state, serial);
    if (entry == nullptr) return nullptr;
    // Number 0 names the handle itself; a wrap (after 2^32 objects) skips it.
    std::uint32_t number = entry->objects.fetch_add(1, std::memory_order_relaxed) + 1;
    if (number == 0) number = entry->objects.fetch_add(1, std::memory_order_relaxed) + 1;
    return make_token(serial, number);
}

node_client_base * handle_registry::owner_of(const void * object_token) noexcept
{
    const std::uint64_t value = token_value(object_token);
    if ((value & object_number_mask) == 0) return nullptr;
    auto & state = live_handles();
    const std::shared_lock lock{state.lock};
    const auto * entry = registered_entry(state, token_serial(value));
    return entry == nullptr ? nullptr : entry->handle;
}

bool handle_registry::in_token_range(const void * address) noexcept
{
    return token_serial(token_value(address)) != 0;
}

bool handle_registry::tracked_by_any(const void * key) noexcept
{
    if (key == nullptr) return false;
    auto & state = live_handles();
    const std::shared_lock lock{state.lock};
    for (const auto & [serial, entry] : state.handles)
        if (entry->handle->objects().find(key).object != nullptr) return true;
    return false;
}

std::size_t handle_registry::size() noexcept
{
    auto & state = live_handles();
    const std::shared_lock lock{state.lock};
    return state.handles.size();
}

} // namespace yvo::client
