#pragma once

// Arrays of plain values that are written once each (never zeroed first),
// from the scalable allocator with the huge-page advice, so that a large
// one freed is reused by the next instead of being faulted in again.

#include "util/allocation_policy.hpp"

#include <cstddef>
#include <memory>
#include <type_traits>

namespace yvo::util {

struct large_array_free
{
    void operator()(void * block) const noexcept { throwing_allocation_policy::free(block); }
};

template <typename T> using large_array = std::unique_ptr<T[], large_array_free>;

// `count` values left unset; throws std::bad_alloc when memory runs out.
template <typename T> large_array<T> make_large_array(std::size_t count)
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw_bad_alloc();
    return large_array<T>{static_cast<T *>(throwing_allocation_policy::allocate(count * sizeof(T)))};
}

} // namespace yvo::util
