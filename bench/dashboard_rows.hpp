#pragma once

// The rows of the dashboard's table `requests` (bench/dashboard_statements.cpp,
// bench/counted_values.cpp): R rows over the 13 hours from 2024-01-01, row r
// at r * 13 h / R after the first, of service r % 7 of seven names, with a
// latency of k / 100 ms, q = (r * 2654435761) mod 2^32 mod 100 000 and
// k = 200 + q * q / 250 000 (integer division): 2 to 402 ms, most of them
// low.

#include <array>
#include <cstdint>

namespace yvo::bench::dashboard {

// 2024-01-01T00:00:00Z.
constexpr std::int64_t first_second = 1'704'067'200;
constexpr std::int64_t span_ns = 13LL * 3'600 * 1'000'000'000;
constexpr std::array<const char *, 7> services{"api", "auth", "billing", "cart", "search", "users", "web"};

inline double latency_ms(std::uint64_t r)
{
    const std::uint64_t q = (r * 2'654'435'761ULL) % 4'294'967'296ULL % 100'000;
    return static_cast<double>(200 + q * q / 250'000) / 100;
}

} // namespace yvo::bench::dashboard
