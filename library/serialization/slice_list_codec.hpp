#pragma once

// Lists of byte-string values copied into an arena: the layouts that payloads
// and stored buckets of blob and string columns share.

#include "records/tables/memory_arena.hpp"
#include "serialization/codec.hpp"
#include "util/slice.hpp"

#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yvo::serialization::detail {

// Where a list's values go: the slices, and the arena that owns their bytes.
struct slice_list
{
    std::vector<slice, tbb::scalable_allocator<slice>> & values;
    memory_arena & arena;
};

// Room for `count` values of at least `min_bytes` wire bytes each; a count the
// bytes left cannot hold fails with truncated_input before anything is
// reserved.
boost::system::error_code reserve_slices(std::uint64_t count, std::size_t min_bytes, const read_view & input,
                                         slice_list list);

// `bytes` copied into the arena and appended; empty bytes are the null slice.
void append_slice(slice_list list, slice bytes);

// A LEB128 count, then that many byte strings.
boost::system::error_code decode_byte_strings(read_view & input, slice_list list);

enum class absent_entries
{
    null_slice,
    refused,
};

// `count` entries, each a tag byte: 0x04 and a byte string, or 0x80 alone for
// an absent value (the null slice, or inconsistent_result where every entry
// must be present). Any other tag is unexpected_byte.
boost::system::error_code decode_tagged_entries(std::uint64_t count, read_view & input, slice_list list,
                                                absent_entries absent);

} // namespace yvo::serialization::detail
