#pragma once

#include "serialization/buffer_list.hpp"
#include "serialization/codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace yvo::test {

using bytes = std::vector<std::uint8_t>;

// Encodes a value the way the transport does: over a scratch area sized
// generously, into a 64-piece list, then gathered into one byte vector.
template <typename Codec, typename T> bytes encode_with(const T & value)
{
    std::vector<std::uint8_t> scratch_area(1 << 20);
    serialization::scratch_view scratch{scratch_area.data(), scratch_area.size()};
    serialization::message_buffer_list list;
    Codec::encode(list, scratch, value);
    bytes out;
    for (const auto & piece : list) {
        const auto * p = static_cast<const std::uint8_t *>(piece.data());
        out.insert(out.end(), p, p + piece.size());
    }
    return out;
}

template <typename T> bytes encoded(const T & value)
{
    return encode_with<serialization::codec<T>>(value);
}

inline serialization::read_view view_of(const bytes & data)
{
    return {data.data(), data.size()};
}

inline bytes concat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const auto & part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline bytes repeat(std::uint8_t byte, std::size_t count)
{
    return bytes(count, byte);
}

// A LEB128 number.
inline bytes varint(std::uint64_t value)
{
    return encoded(value);
}

// Eight little-endian bytes.
inline bytes fixed(double value)
{
    return encoded(value);
}

inline bytes fixed(std::int64_t value)
{
    return encoded(value);
}

// Decodes one T from the whole of `wire`; `consumed` gets the bytes read.
template <typename T>
boost::system::error_code decode_from(const bytes & wire, T & value, std::size_t * consumed = nullptr)
{
    auto view = view_of(wire);
    const auto ec = serialization::codec<T>::decode(view, value);
    if (consumed != nullptr) *consumed = wire.size() - view.size();
    return ec;
}

} // namespace yvo::test
