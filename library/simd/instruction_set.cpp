#include "simd/instruction_set.hpp"

namespace yvo::simd {

instruction_set best_instruction_set() noexcept
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return instruction_set::avx2;
    return instruction_set::scalar;
}

namespace detail {
std::atomic<instruction_set> active_set{best_instruction_set()};
} // namespace detail

instruction_set select_instruction_set(instruction_set set) noexcept
{
    const instruction_set best = best_instruction_set();
    const instruction_set chosen = set > best ? best : set;
    detail::active_set.store(chosen, std::memory_order_relaxed);
    return chosen;
}

} // namespace yvo::simd
