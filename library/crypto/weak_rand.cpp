#include "crypto/weak_rand.hpp"

#include <time.h>
#include <unistd.h>

namespace yvo::crypto {

std::uint64_t thread_safe_weak_rand_generator::uniform_below(std::uint64_t n) noexcept
{
    const std::uint64_t threshold = (0 - n) % n; // 2^64 mod n
    for (;;) {
        const auto product = static_cast<unsigned __int128>((*this)()) * n;
        if (static_cast<std::uint64_t>(product) >= threshold)
            return static_cast<std::uint64_t>(product >> 64);
    }
}

std::uint64_t clock_and_process_seed() noexcept
{
    ::timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto process = static_cast<std::uint64_t>(static_cast<std::uint32_t>(::getpid()));
    return (process << 32) ^ static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace yvo::crypto
