#pragma once

// Which time vector (an entry of timestamp offsets, known by its name) each
// column of one table key uses, how many columns refer to each, and an index
// from a 64-bit key (such as a fingerprint) to the names registered under it.
// In fixed mode every column uses the directory's one time vector.

#include "records/tables/ts_column_index.hpp"
#include "util/buffer.hpp"
#include "util/integer_hasher.hpp"

#include <tbb/scalable_allocator.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace yvo::kernel {

// Names hash by their bytes (XXH3) and are equal when their bytes are.
struct name_hash
{
    std::size_t operator()(const yvo::buffer & name) const noexcept;
};

struct name_equal
{
    bool operator()(const yvo::buffer & a, const yvo::buffer & b) const noexcept
    {
        return a.view() == b.view();
    }
};

struct time_vector_tracker
{
    struct time_vector_info
    {
        yvo::buffer time_vector;
        std::uint64_t key = 0;
    };

    static constexpr std::int32_t fixed_version = -1;

    std::unordered_map<ts_column_index, time_vector_info, tools::integer_hasher,
                       std::equal_to<ts_column_index>,
                       tbb::scalable_allocator<std::pair<const ts_column_index, time_vector_info>>>
        columns;
    // Sorted by key; equal keys in insertion order.
    std::vector<std::pair<std::uint64_t, yvo::buffer>,
                tbb::scalable_allocator<std::pair<std::uint64_t, yvo::buffer>>>
        index;
    std::unordered_map<yvo::buffer, std::uint64_t, name_hash, name_equal,
                       tbb::scalable_allocator<std::pair<const yvo::buffer, std::uint64_t>>>
        ref_counts;
    std::int32_t version = 0;

    // The name the column uses: the directory's in fixed mode, empty for a
    // column without one.
    const yvo::buffer & get_time_vector(ts_column_index column) const noexcept;
    // Returns the name that lost its last reference, else an empty name.
    yvo::buffer set_time_vector(ts_column_index column, const yvo::buffer & name, std::uint64_t key);
    yvo::buffer erase_column(ts_column_index column);

    void increase_ref_count(const yvo::buffer & name, std::uint64_t key);
    // True when this call removed the last reference.
    bool decrease_ref_count(const yvo::buffer & name, std::uint64_t key);
    std::uint64_t get_ref_count(const yvo::buffer & name) const noexcept;
    // The distinct names under the key, in ascending byte order.
    std::vector<yvo::buffer> get_potential_time_vectors(std::uint64_t key) const;

    void reserve(std::uint64_t n);
    std::uint64_t data_size() const noexcept;

    void set_as_fixed_time_vector() noexcept { version = fixed_version; }
    bool is_fixed_time_vector() const noexcept { return version == fixed_version; }
    std::int32_t next_global_version() noexcept
    {
        version = static_cast<std::int32_t>(static_cast<std::uint32_t>(version) + 1);
        return version;
    }
    void check_sane() const noexcept {}
};

// "time_vector" and "time_master", each with a terminating zero byte.
const yvo::buffer & get_directory_time_vector();
const yvo::buffer & get_time_vector_tracker();

// "tv{column}.{second}.{first}", without a terminating zero byte.
yvo::buffer generate_time_vector_column_name(unsigned first_number, ts_column_index column,
                                             unsigned second_number);
bool is_legacy_time_vector_alias(const yvo::buffer & name) noexcept;
// XXH64 over the offsets' bytes, seeded with their number.
std::uint64_t time_vector_fingerprint(const std::vector<std::chrono::nanoseconds> & offsets) noexcept;

} // namespace yvo::kernel
