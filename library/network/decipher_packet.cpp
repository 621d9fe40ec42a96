#include "network/decipher_packet.hpp"

#include "crypto/packet_cipher.hpp"
#include "errors/protocol_error.hpp"
#include "network/framing.hpp"
#include "serialization/byte_string_codec.hpp"

#include <cstring>

namespace yvo::protocol {

namespace {

void copy_into(buffer & out, const buffer & from)
{
    out.resize(from.size());
    if (!from.empty()) std::memcpy(out.data(), from.data(), from.size());
}

boost::system::error_code open_plain_frame(buffer & out, buffer & scratch, serialization::read_view & input,
                                           crypto::session_key & key, std::uint8_t & codec,
                                           std::uint64_t max_size)
{
    if (input.size() < 8) return serialization::truncated();
    std::uint64_t following = 0;
    for (int k = 0; k < 8; ++k)
        following |= std::uint64_t{input[static_cast<std::size_t>(k)]} << (8 * k);
    input.advance(8);
    if (following == 0) return make_error_code(error::invalid_header);
    if (following > input.size()) return serialization::truncated();
    serialization::read_view frame_body{input.data(), static_cast<std::size_t>(following)};
    boost::asio::const_buffer packet;
    if (auto ec = serialization::codec<boost::asio::const_buffer>::decode(frame_body, packet)) return ec;
    input.advance(static_cast<std::size_t>(following) - frame_body.size());
    if (auto ec = crypto::decipher(out, key, packet)) return ec;
    serialization::read_view plaintext = out.view();
    if (auto ec = detail::read_header_and_decompress(plaintext, scratch, codec, max_size)) return ec;
    copy_into(out, scratch);
    return {};
}

boost::system::error_code open_compressed_frame(buffer & out, buffer & scratch,
                                                serialization::read_view & input, std::uint8_t & codec,
                                                std::uint64_t max_size)
{
    if (auto ec = detail::read_header_and_decompress(input, scratch, codec, max_size)) return ec;
    serialization::read_view body = scratch.view();
    boost::asio::const_buffer bytes;
    if (auto ec = serialization::codec<boost::asio::const_buffer>::decode(body, bytes)) return ec;
    copy_into(out, scratch);
    return {};
}

} // namespace

boost::system::error_code decipher_packet(buffer & out, buffer & scratch, boost::asio::const_buffer & message,
                                          crypto::session_key & key, std::uint8_t & codec,
                                          std::uint64_t max_size)
{
    serialization::read_view input{message.data(), message.size()};
    std::uint16_t version = 0;
    if (auto ec = versioned_codec<boost::asio::const_buffer>::check_version(input, version)) return ec;
    auto ec = version == plain_version ? open_plain_frame(out, scratch, input, key, codec, max_size)
                                       : open_compressed_frame(out, scratch, input, codec, max_size);
    if (!ec) message = boost::asio::const_buffer{input.data(), input.size()};
    return ec;
}

} // namespace yvo::protocol
