#pragma once

// The directory of one stored entry: for each of its parts (a column, when the
// entry is a table bucket), the name of the entry that stores the part, the
// kind of data it holds and three numbers; and a second table of name pairs.

#include "util/buffer.hpp"

#include <boost/container/flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace yvo::kernel {

// The kind of data a part holds; carried as read, never checked.
enum class underlying_data_type : std::uint8_t
{
};

// Names ordered by their bytes, unsigned, a proper prefix first.
struct buffer_less
{
    bool operator()(const yvo::buffer & left, const yvo::buffer & right) const noexcept
    {
        return left.view() < right.view();
    }
};

struct buffer_hash
{
    std::size_t operator()(const yvo::buffer & name) const noexcept;
};

struct buffer_equal
{
    bool operator()(const yvo::buffer & left, const yvo::buffer & right) const noexcept
    {
        return left.view() == right.view();
    }
};

struct entries_directory
{
    struct entry_info
    {
        // The name of the entry that stores the part, with its terminating zero.
        yvo::buffer alias;
        underlying_data_type type{};
        std::uint64_t info_a = 0;
        std::uint64_t info_b = 0;
        std::uint32_t info_c = 0;
    };

    using entry_map = boost::container::flat_map<yvo::buffer, entry_info, buffer_less,
                                                 tbb::scalable_allocator<std::pair<yvo::buffer, entry_info>>>;
    using name_pair_map =
        std::unordered_map<yvo::buffer, yvo::buffer, buffer_hash, buffer_equal,
                           tbb::scalable_allocator<std::pair<const yvo::buffer, yvo::buffer>>>;

    // The directory's own entry, as stored (it may end with a zero byte).
    yvo::buffer name;
    // One record per part name, in ascending order of the names.
    entry_map entries;
    name_pair_map name_map;

    // Adds the record of `part_name`, naming the entry that stores it: the
    // column's bucket entry when the directory is a table bucket, otherwise
    // "<directory>.dic.<part>". A part already present keeps its record.
    void emplace_back(const yvo::buffer & part_name, underlying_data_type type, std::uint64_t info_a,
                      std::uint64_t info_b, std::uint32_t info_c);

    using record_list = std::vector<std::pair<yvo::buffer, entry_info>>;

    // The record of `part_name` as emplace_back would add it, for add_all.
    entry_info describe(const yvo::buffer & part_name, underlying_data_type type, std::uint64_t info_a,
                        std::uint64_t info_b, std::uint32_t info_c) const;

    // Adds records in any order, with the result of emplace_back on each in
    // turn (a name already present, or repeated, keeps its first record), but
    // with one stable sort instead of a sorted insert per record.
    void add_all(record_list && records);
};

} // namespace yvo::kernel
