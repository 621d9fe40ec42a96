#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace yvo::kernel {

// The type of an entry as the cluster numbers it. Not the numbering of the
// flat interface's yvo_entry_type_t (see client::map_entry_type).
enum class entry_type : std::uint8_t
{
    blob = 0,
    integer = 1,
    hset = 2,
    hset_leaf = 4,
    tag = 5,
    tag_leaf = 7,
    deque = 8,
    deque_leaf = 9,
    double_ = 10,
    timestamp = 11,
    string = 12,
    stream = 17,
    ts = 18,
    double_column = 20,
    blob_column = 21,
    int64_column = 22,
    timestamp_column = 23,
    string_column = 24,
    double_column_index = 30,
    blob_column_index = 31,
    int64_column_index = 32,
    timestamp_column_index = 33,
    string_column_index = 34,
    directory = 50,
    undefined = 255,
};

// The printed name of a type ("blob", "tag leaf (internal)", ...); "unknown"
// for a number without a name.
std::string_view printed_name(entry_type type) noexcept;

std::ostream & operator<<(std::ostream & out, entry_type type);

} // namespace yvo::kernel
