#include "util/cpu_caches.hpp"

#include <unistd.h>

namespace yvo {

namespace {

std::uint64_t reported_size(int name) noexcept
{
    const long size = ::sysconf(name);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

} // namespace

std::uint64_t l1_cache_size() noexcept
{
    return reported_size(_SC_LEVEL1_DCACHE_SIZE);
}

std::uint64_t l2_cache_size() noexcept
{
    return reported_size(_SC_LEVEL2_CACHE_SIZE);
}

std::uint64_t l3_cache_size() noexcept
{
    return reported_size(_SC_LEVEL3_CACHE_SIZE);
}

} // namespace yvo
