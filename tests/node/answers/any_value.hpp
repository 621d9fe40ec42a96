#pragma once

// The reply content of a read of an entry of any type: one byte for the
// kind of value, then the value. Written by hand from the layout: 1 and the
// integer's eight bytes, 3 and the double's eight bytes, 4 and the seconds
// and nanoseconds as LEB128 of their 64 bits, 2 and 0x04 with the bytes'
// LEB128 length and the bytes.

#include "node/stores/entry_store.hpp"
#include "node/wire_bytes.hpp"

#include <bit>
#include <string>

namespace yvo::test_node {

inline std::string any_value_content(const entry_store::stored & entry)
{
    switch (entry.type) {
    case 1:
        return '\x01' + word(static_cast<std::uint64_t>(entry.integer));
    case 10:
        return '\x03' + word(std::bit_cast<std::uint64_t>(entry.floating));
    case 11:
        return '\x04' + varint(static_cast<std::uint64_t>(entry.time.tv_sec)) +
               varint(static_cast<std::uint64_t>(entry.time.tv_nsec));
    default:
        return std::string{"\x02\x04"} + varint(entry.bytes.size()) + entry.bytes;
    }
}

} // namespace yvo::test_node
