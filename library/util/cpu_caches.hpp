#pragma once

#include <cstdint>

namespace yvo {

// Cache sizes in bytes as glibc reports them; 0 when it reports none.
std::uint64_t l1_cache_size() noexcept; // level-1 data cache
std::uint64_t l2_cache_size() noexcept;
std::uint64_t l3_cache_size() noexcept;

} // namespace yvo
