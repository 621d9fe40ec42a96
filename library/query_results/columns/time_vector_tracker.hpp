#pragma once

// The time vectors that the columns of one table share: each column points at
// a buffer of its timestamps, and columns with the same timestamps share one
// buffer, counted by its holders.

#include "serialization/kernel/ts_column_index.hpp"
#include "util/buffer.hpp"
#include "util/integer_hasher.hpp"
#include "util/string_hasher.hpp"

#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace yvo::kernel {

struct time_vector_tracker
{
    using shared_time_vector = std::shared_ptr<const yvo::buffer>;

    struct time_vector_info
    {
        shared_time_vector data;
        // The size the column's writer recorded with its time vector.
        std::uint64_t size = 0;
    };

    static constexpr std::uint32_t fixed_time_vector = 0xFFFFFFFF;

    std::unordered_map<ts_column_index, time_vector_info, tools::integer_hasher,
                       std::equal_to<ts_column_index>,
                       tbb::scalable_allocator<std::pair<const ts_column_index, time_vector_info>>>
        columns;
    // Every distinct time vector held, in the order first recorded.
    std::vector<shared_time_vector, tbb::scalable_allocator<shared_time_vector>> time_vectors;
    // The held time vectors by their bytes, so that columns share one copy.
    std::unordered_map<std::string_view, shared_time_vector, tools::string_hasher, tools::string_equal_to,
                       tbb::scalable_allocator<std::pair<const std::string_view, shared_time_vector>>>
        shared;
    std::uint32_t global_version = 0;

    // Prepares room for `n` columns. Throws std::bad_alloc.
    void reserve(std::size_t n);

    // Records `data` as the column's time vector; a time vector with the same
    // bytes already held is shared instead. A column that already holds the
    // same bytes with the same size is left as it is. Returns the buffer the
    // column now holds.
    shared_time_vector set_time_vector(ts_column_index column, yvo::buffer data, std::uint64_t size);

    std::uint32_t next_global_version() noexcept { return ++global_version; }

    bool is_fixed_time_vector() const noexcept { return global_version == fixed_time_vector; }
};

} // namespace yvo::kernel
