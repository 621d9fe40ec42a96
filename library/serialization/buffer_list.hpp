#pragma once

#include "util/aligned_small_vector.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/container/small_vector.hpp>
#include <boost/container/static_vector.hpp>
#include <boost/container/throw_exception.hpp>
#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace yvo::serialization {

using piece = boost::asio::const_buffer;

// The caller-owned area into which encoders write small fields. It is sized
// before encoding from the worst case and must not move until the list built
// over it has been sent.
using scratch_view = boost::asio::mutable_buffer;

// The gather lists encoders append to: growable, 64 pieces inline (chord
// messages and results), and fixed at N pieces (small request payloads).
using growable_buffer_list = std::vector<piece>;
using message_buffer_list = aligned_small_vector<piece, 64>;
template <std::size_t N> using fixed_buffer_list = boost::container::static_vector<piece, N>;

template <typename List> inline constexpr bool is_fixed_buffer_list = false;
template <std::size_t N>
inline constexpr bool is_fixed_buffer_list<boost::container::static_vector<piece, N>> = true;

// The one way a piece enters a list: empty pieces are dropped and a piece that
// starts where the last one ends extends it, so consecutive scratch writes
// make a single piece.
template <typename List> void append_buffer(List & list, piece p)
{
    if (p.size() == 0) return;
    if (!list.empty()) {
        piece & last = list.back();
        if (static_cast<const std::uint8_t *>(last.data()) + last.size() == p.data()) {
            last = piece{last.data(), last.size() + p.size()};
            return;
        }
    }
    // Only a fixed list refuses a piece beyond its capacity; a small vector
    // also names its inline capacity, but grows past it.
    if constexpr (is_fixed_buffer_list<List>) {
        if (list.size() == list.capacity()) boost::container::throw_bad_alloc();
    }
    list.push_back(p);
}

// Copies `count` bytes to the front of the scratch area, appends them as a
// piece and advances the area. Every caller sizes the area from the worst case
// beforehand; running short is a programming error that must not write past it.
template <typename List>
void write_scratch(List & list, scratch_view & scratch, const void * bytes, std::size_t count)
{
    if (count > scratch.size()) throw std::length_error("encoder scratch area too small");
    if (count == 0) return;
    std::memcpy(scratch.data(), bytes, count);
    append_buffer(list, piece{scratch.data(), count});
    scratch += count;
}

} // namespace yvo::serialization
