#include "client/handle/ttl_move_owner.hpp"

#include "crypto/random.hpp"
#include "crypto/weak_rand.hpp"

#include <algorithm>

namespace yvo::client {

ttl_move_owner::ttl_move_owner()
{
    // Without the system's randomness, the clock and the process still tell
    // one handle from another.
    if (crypto::random_bytes(id_.data(), id_.size())) {
        crypto::thread_safe_weak_rand_generator fallback{crypto::clock_and_process_seed()};
        for (auto & byte : id_)
            byte = static_cast<std::uint8_t>(fallback() >> 56);
    }
}

bool ttl_move_owner::begin(const yvo::id & table)
{
    const std::lock_guard lock{mutex_};
    if (std::ranges::find(moving_, table) != moving_.end()) return false;
    moving_.push_back(table);
    return true;
}

void ttl_move_owner::end(const yvo::id & table) noexcept
{
    const std::lock_guard lock{mutex_};
    std::erase(moving_, table);
}

bool ttl_move_owner::moving(const yvo::id & table) const
{
    const std::lock_guard lock{mutex_};
    return std::ranges::find(moving_, table) != moving_.end();
}

} // namespace yvo::client
