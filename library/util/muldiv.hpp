#pragma once

#include <cstdint>
#include <stdexcept>

namespace yvo {

// (a × b) / c over the full 128-bit product, keeping the low 64 bits of the
// quotient. A zero divisor is refused rather than trapping the process.
inline std::uint64_t muldiv64(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    if (c == 0) throw std::domain_error{"muldiv64: division by zero"};
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b / c);
}

} // namespace yvo
