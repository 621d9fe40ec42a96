#pragma once

#include <cstdint>
#include <random>

namespace yvo {

// A seed sequence that fills every slot with a fresh value of the system's
// random device; seeds the engines that must differ between processes.
struct random_seed_sequence
{
    using result_type = std::uint32_t;

    template <typename Iterator> void generate(Iterator first, Iterator last)
    {
        std::random_device device{"default"};
        for (; first != last; ++first)
            *first = static_cast<result_type>(device());
    }
};

} // namespace yvo
