#pragma once

#include <boost/describe/class.hpp>

#include <chrono>
#include <cstdint>

namespace yvo::config {

// A node's memory limits and allocator settings. No rule relates the members:
// a soft limit may exceed the hard one and a percentage may exceed 100.
struct limiter
{
    std::uint64_t max_bytes_soft = 0;
    std::uint64_t max_bytes_hard = 0;
    std::uint16_t max_bytes_soft_percentage = 0;
    std::uint16_t max_bytes_hard_percentage = 0;
    std::uint16_t soft_eviction_intensity = 0;
    bool tbb_use_huge_pages = false;
    std::uint64_t tbb_huge_threshold = 0;
    std::uint64_t tbb_soft_limit = 0;
    std::uint64_t max_trim_queue_length = 10'000'000;
    std::uint64_t max_table_rows_per_shard = 0;
    std::chrono::milliseconds memory_statistics_refresh{0};
    std::uint16_t lru2_shard_count = 8;
};

BOOST_DESCRIBE_STRUCT(limiter, (),
                      (max_bytes_soft, max_bytes_hard, max_bytes_soft_percentage, max_bytes_hard_percentage,
                       soft_eviction_intensity, tbb_use_huge_pages, tbb_huge_threshold, tbb_soft_limit,
                       max_trim_queue_length, max_table_rows_per_shard, memory_statistics_refresh,
                       lru2_shard_count))

} // namespace yvo::config
