#pragma once

// The addresses the objects tracker released most lately, with what was
// handed out there. A caller that passes back an address it already released
// is told apart from one that passes memory of its own, which some functions
// read without the handle having handed it out. Bounded: the oldest record
// goes when a new one would exceed the capacity. Thread safe.

#include <boost/unordered/unordered_flat_map.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace yvo::client {

class released_keys
{
  public:
    static constexpr std::size_t default_capacity = 4096;

    explicit released_keys(std::size_t capacity = default_capacity) noexcept : _capacity{capacity} {}

    // `key` was released; `label` names what was handed out under it.
    void record(const void * key, const char * label) noexcept;

    // `key` holds something handed out again: it is no longer a released one.
    void forget(const void * key) noexcept;

    // The label `key` was released under, or null when it was not released
    // lately (or was handed out again since).
    const char * label_of(const void * key) const noexcept;

  private:
    struct record_of_key
    {
        const char * label;
        std::uint64_t sequence;
    };

    std::size_t _capacity;
    mutable std::mutex _lock;
    // Lets track() skip the lock while nothing was ever released.
    std::atomic<std::size_t> _size{0};
    std::uint64_t _next_sequence = 0;
    boost::unordered_flat_map<const void *, record_of_key> _by_key;
    // Oldest first; an entry whose sequence no longer matches the map's was
    // recorded again or forgotten, and is skipped when it leaves.
    std::deque<std::pair<const void *, std::uint64_t>> _order;
};

} // namespace yvo::client
