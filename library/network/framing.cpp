#include "network/framing.hpp"

#include "crypto/packet_cipher.hpp"
#include "errors/protocol_error.hpp"
#include "network/compression.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/chord/chord_message_codec.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace yvo::protocol {

namespace {

// Prefix, uint64 length and a compression header: the framing's own bytes.
constexpr std::size_t framing_bytes = prefix_bytes + 8 + compression_header_max_bytes;
constexpr std::size_t leb128_max_bytes = 10;

struct body_needs
{
    std::size_t pieces = 0;
    std::size_t bytes = 0;
};

body_needs needs(boost::asio::const_buffer) noexcept
{
    return {2, leb128_max_bytes};
}

body_needs needs(const chord::chord_message & message) noexcept
{
    body_needs result;
    serialization::required(result.pieces, result.bytes, message);
    return result;
}

template <typename Message>
void encode_body(serialization::message_buffer_list & list, serialization::scratch_view & cursor,
                 const Message & message)
{
    serialization::codec<Message>::encode(list, cursor, message);
}

std::size_t total_size(const serialization::message_buffer_list & list) noexcept
{
    std::size_t size = 0;
    for (const auto & range : list)
        size += range.size();
    return size;
}

void write_prefix(serialization::message_buffer_list & out, serialization::scratch_view & cursor,
                  std::uint16_t version)
{
    const std::uint8_t prefix[prefix_bytes] = {
        static_cast<std::uint8_t>(frame_magic & 0xff), static_cast<std::uint8_t>(frame_magic >> 8),
        static_cast<std::uint8_t>(version & 0xff), static_cast<std::uint8_t>(version >> 8)};
    serialization::write_scratch(out, cursor, prefix, sizeof prefix);
}

// Sizes the header scratch for the message and returns a cursor over it.
template <typename Message>
serialization::scratch_view prepare(network::scratch_buffers & scratch,
                                    serialization::message_buffer_list & out, const Message & message)
{
    const body_needs body = needs(message);
    scratch.header.resize(framing_bytes + std::max(body.bytes, leb128_max_bytes));
    out.reserve(out.size() + std::max<std::size_t>(body.pieces, 5) + 4);
    return {scratch.header.data(), scratch.header.size()};
}

template <typename Message>
boost::system::error_code frame(network::scratch_buffers & scratch, serialization::message_buffer_list & out,
                                compression_codec codec, const Message & message)
{
    serialization::scratch_view cursor = prepare(scratch, out, message);
    const std::size_t entries_before = out.size();
    if (codec == compression_codec::none) {
        write_prefix(out, cursor, plain_version);
        auto * rest_length = static_cast<std::uint8_t *>(cursor.data());
        const std::uint8_t placeholder[8] = {};
        serialization::write_scratch(out, cursor, placeholder, sizeof placeholder);
        const std::size_t before = total_size(out);
        encode_body(out, cursor, message);
        const std::uint64_t length = total_size(out) - before;
        for (int k = 0; k < 8; ++k)
            rest_length[k] = static_cast<std::uint8_t>(length >> (8 * k));
        return {};
    }
    write_prefix(out, cursor, compressed_version);
    auto ec = compressed_codec::marshal(codec, out, cursor, message, scratch.compressed);
    // A failed framing leaves the list as it found it.
    if (ec) out.resize(entries_before);
    return ec;
}

template <typename Message>
boost::system::error_code
marshal_compressed(compression_codec codec, serialization::message_buffer_list & out,
                   serialization::scratch_view & cursor, const Message & message, buffer & compressed)
{
    serialization::message_buffer_list body;
    encode_body(body, cursor, message);
    return detail::compress_encoded(codec, out, cursor, body, compressed);
}

template <typename Message>
boost::system::error_code encipher(network::scratch_buffers & scratch,
                                   serialization::message_buffer_list & out, crypto::session_key & key,
                                   compression_codec codec, const Message & message)
{
    if (codec == compression_codec::none) return make_error_code(error::not_implemented);
    serialization::scratch_view cursor = prepare(scratch, out, message);
    serialization::message_buffer_list body;
    encode_body(body, cursor, message);

    std::array<std::uint8_t, compression_header_max_bytes> header_area;
    serialization::scratch_view header_cursor{header_area.data(), header_area.size()};
    serialization::message_buffer_list packed;
    if (auto ec = detail::compress_encoded(codec, packed, header_cursor, body, scratch.compressed)) return ec;

    boost::asio::const_buffer plaintext = packed.empty() ? boost::asio::const_buffer{} : packed.front();
    if (packed.size() > 1) {
        scratch.gathered.resize(total_size(packed));
        std::size_t written = 0;
        for (const auto & range : packed) {
            std::memcpy(scratch.gathered.data() + written, range.data(), range.size());
            written += range.size();
        }
        plaintext = {scratch.gathered.data(), scratch.gathered.size()};
    }
    if (auto ec = crypto::cipher(scratch.ciphered, key, plaintext)) return ec;
    out.clear();
    return frame(scratch, out, compression_codec::none,
                 boost::asio::const_buffer{scratch.ciphered.data(), scratch.ciphered.size()});
}

} // namespace

namespace detail {

boost::system::error_code check_prefix(serialization::read_view & input, std::uint16_t & version) noexcept
{
    version = 0;
    if (input.size() < prefix_bytes + 1) return make_error_code(error::invalid_header);
    const std::uint16_t magic = static_cast<std::uint16_t>(input[0] | input[1] << 8);
    const std::uint16_t read = static_cast<std::uint16_t>(input[2] | input[3] << 8);
    input.advance(prefix_bytes);
    if (magic != frame_magic) return make_error_code(error::invalid_header);
    version = read;
    if (read == plain_version || read == compressed_version) return {};
    if (read < 20 || read > 255) return make_error_code(error::invalid_header);
    if (input.size() <= 7) return make_error_code(error::invalid_header);
    std::uint64_t following = 0;
    for (int k = 0; k < 8; ++k)
        following |= std::uint64_t{input[static_cast<std::size_t>(k)]} << (8 * k);
    if (static_cast<std::int64_t>(following) == -8) return make_error_code(error::invalid_header);
    return make_error_code(error::invalid_version);
}

boost::system::error_code marshal_to_buffers_list(network::scratch_buffers & scratch,
                                                  serialization::message_buffer_list & out,
                                                  compression_codec codec, boost::asio::const_buffer message)
{
    return frame(scratch, out, codec, message);
}

boost::system::error_code marshal_to_buffers_list(network::scratch_buffers & scratch,
                                                  serialization::message_buffer_list & out,
                                                  compression_codec codec,
                                                  const chord::chord_message & message)
{
    return frame(scratch, out, codec, message);
}

} // namespace detail

boost::system::error_code compressed_codec::marshal(compression_codec codec,
                                                    serialization::message_buffer_list & out,
                                                    serialization::scratch_view & cursor,
                                                    boost::asio::const_buffer message, buffer & compressed)
{
    return marshal_compressed(codec, out, cursor, message, compressed);
}

boost::system::error_code compressed_codec::marshal(compression_codec codec,
                                                    serialization::message_buffer_list & out,
                                                    serialization::scratch_view & cursor,
                                                    const chord::chord_message & message, buffer & compressed)
{
    return marshal_compressed(codec, out, cursor, message, compressed);
}

boost::system::error_code inplace_marshal_cipher(network::scratch_buffers & scratch,
                                                 serialization::message_buffer_list & out,
                                                 crypto::session_key & key, compression_codec codec,
                                                 boost::asio::const_buffer message)
{
    return encipher(scratch, out, key, codec, message);
}

boost::system::error_code inplace_marshal_cipher(network::scratch_buffers & scratch,
                                                 serialization::message_buffer_list & out,
                                                 crypto::session_key & key, compression_codec codec,
                                                 const chord::chord_message & message)
{
    return encipher(scratch, out, key, codec, message);
}

} // namespace yvo::protocol
