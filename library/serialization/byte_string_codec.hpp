#pragma once

#include "serialization/variadic_uint_codec.hpp"

#include <cstdint>
#include <string>

namespace yvo::serialization {

// A byte string with a LEB128 length, read as a view into the received bytes:
// nothing is copied, and the view lives as long as the received buffer. A
// length beyond the bytes left fails with the view advanced past the length.
template <> struct codec<boost::asio::const_buffer>
{
    static constexpr std::size_t min_wire_size = 1;

    static boost::system::error_code decode(read_view & input, boost::asio::const_buffer & bytes) noexcept
    {
        std::uint64_t length = 0;
        if (auto ec = codec<std::uint64_t>::decode(input, length)) return ec;
        if (length > input.size()) return truncated();
        bytes = boost::asio::const_buffer{input.data(), static_cast<std::size_t>(length)};
        consume(input, static_cast<std::size_t>(length));
        return {};
    }

    // The length goes to the scratch area; the bytes are referenced in place
    // and must stay alive and unchanged until the list has been sent.
    template <typename List>
    static void encode(List & list, scratch_view & scratch, const boost::asio::const_buffer & bytes)
    {
        codec<std::uint64_t>::encode(list, scratch, static_cast<std::uint64_t>(bytes.size()));
        append_buffer(list, bytes);
    }
};

// The same wire form into an owned text.
template <> struct codec<std::string>
{
    static constexpr std::size_t min_wire_size = 1;

    static boost::system::error_code decode(read_view & input, std::string & text)
    {
        boost::asio::const_buffer bytes;
        if (auto ec = codec<boost::asio::const_buffer>::decode(input, bytes)) return ec;
        text.assign(static_cast<const char *>(bytes.data()), bytes.size());
        return {};
    }

    template <typename List> static void encode(List & list, scratch_view & scratch, const std::string & text)
    {
        codec<boost::asio::const_buffer>::encode(list, scratch, boost::asio::buffer(text));
    }
};

} // namespace yvo::serialization
