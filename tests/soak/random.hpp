#pragma once

// The soak's one source of chance: splitmix64, whose sequence is the same
// on every machine and standard library (the distributions of <random> are
// not), so that a seed replays the same run anywhere.

#include <cstdint>
#include <vector>

namespace yvo::soak {

class random_source
{
  public:
    explicit random_source(std::uint64_t seed) : state_{seed} {}

    std::uint64_t next() noexcept
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A number in [0, bound); 0 when bound is 0.
    std::uint64_t below(std::uint64_t bound) noexcept { return bound == 0 ? 0 : next() % bound; }
    // A number in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high) noexcept
    {
        return low + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(high - low + 1)));
    }
    // True `percent` times in a hundred.
    bool chance(unsigned percent) noexcept { return below(100) < percent; }

    template <typename T> const T & pick(const std::vector<T> & items) noexcept
    {
        return items[below(items.size())];
    }

  private:
    std::uint64_t state_;
};

} // namespace yvo::soak
