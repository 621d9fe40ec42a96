#pragma once

#include "serialization/byte_string_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "util/buffer.hpp"

#include <cstdint>
#include <cstring>
#include <memory>

namespace yvo::serialization {
namespace detail {

// An owned byte string: the LEB128 length, then the bytes, copied into a
// buffer resized to exactly that length.
struct buffer_copy_codec
{
    static constexpr std::size_t min_wire_size = 1;

    static boost::system::error_code decode(read_view & input, yvo::buffer & target)
    {
        boost::asio::const_buffer bytes;
        if (auto ec = codec<boost::asio::const_buffer>::decode(input, bytes)) return ec;
        target.resize(bytes.size());
        if (bytes.size() != 0) std::memcpy(target.data(), bytes.data(), bytes.size());
        return {};
    }

    template <typename List>
    static void encode(List & list, scratch_view & scratch, const yvo::buffer & bytes)
    {
        codec<boost::asio::const_buffer>::encode(list, scratch,
                                                 boost::asio::const_buffer{bytes.data(), bytes.size()});
    }
};

// A shared immutable buffer behind a presence byte: 0x80 for none, 0x04 then
// an owned byte string.
struct smart_ptr_codec
{
    static constexpr std::uint8_t absent = 0x80;
    static constexpr std::uint8_t present = 0x04;
    static constexpr std::size_t min_wire_size = 1;

    using pointer = std::shared_ptr<const yvo::buffer>;

    // Any other presence byte fails with unexpected_byte, the byte consumed.
    // A present buffer whose bytes are cut off leaves a new empty buffer.
    static boost::system::error_code decode(read_view & input, pointer & target)
    {
        std::uint8_t flag = 0;
        if (auto ec = codec<std::uint8_t>::decode(input, flag)) return ec;
        if (flag == absent) {
            target.reset();
            return {};
        }
        if (flag != present) return make_error_code(error::unexpected_byte);
        auto fresh = std::make_shared<yvo::buffer>();
        target = fresh;
        return buffer_copy_codec::decode(input, *fresh);
    }

    template <typename List> static void encode(List & list, scratch_view & scratch, const pointer & bytes)
    {
        codec<std::uint8_t>::encode(list, scratch, bytes ? present : absent);
        if (bytes) buffer_copy_codec::encode(list, scratch, *bytes);
    }
};

} // namespace detail

template <> struct codec<yvo::buffer> : detail::buffer_copy_codec
{
};

template <> struct codec<std::shared_ptr<const yvo::buffer>> : detail::smart_ptr_codec
{
};

} // namespace yvo::serialization
