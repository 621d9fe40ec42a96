#include "fuzz/checks.hpp"
#include "fuzz/decode_guard.hpp"
#include "fuzz/touch.hpp"
#include "network/frame_decoding.hpp"
#include "serialization/chord/chord_message_codec.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

// Input: one selector byte, then a whole frame as it comes off a socket:
// the prefix (magic, version), then a version-48 length and body or a
// version-49 compression header and compressed body. The selector's low bit
// picks the message the body holds: a byte string or a chord message.
//
// A byte string that decodes is framed again with the codec the selector's
// other bits pick (none, lz4, stored) and must come back unchanged. Not with
// zstd: its compressor's working memory is not the decoder's to answer for.
//
// The restored size is limited as the frame-body target limits it: a zstd
// frame of a few bytes can rightly restore to far more than the allocation
// guard's 300 times its size.

namespace {

namespace protocol = yvo::protocol;

// The prefix check and, for version 49, the size the tracker would wait for.
void frame_fuzz_peek(const std::uint8_t * data, std::size_t size)
{
    yvo::serialization::read_view input{data, size};
    std::uint16_t version = 0;
    if (protocol::detail::check_prefix(input, version)) return;
    if (version != protocol::compressed_version) return;
    std::uint64_t announced = 0;
    if (protocol::detail::peek_compressed_size(input, announced)) return;
    yvo::serialization::read_view header_input = input;
    protocol::compression_header header;
    if (protocol::detail::read_header(header_input, header)) return;
    if (announced != (input.size() - header_input.size()) + header.compressed_size)
        yvo::fuzz::fault("the peeked size is not the header's and its compressed size");
}

void frame_fuzz_reframe(boost::asio::const_buffer message, std::uint8_t selector, std::uint64_t limit)
{
    constexpr protocol::compression_codec codecs[] = {protocol::compression_codec::none,
                                                      protocol::compression_codec::lz4,
                                                      protocol::compression_codec::stored};
    const protocol::compression_codec codec = codecs[(selector >> 1) % 3];
    yvo::network::scratch_buffers scratch;
    yvo::serialization::message_buffer_list list;
    if (protocol::detail::marshal_to_buffers_list(scratch, list, codec, message))
        yvo::fuzz::fault("a received byte string cannot be framed again");
    const yvo::shared_buffer framed = yvo::make_shared_buffer(yvo::slice{yvo::fuzz::gathered(list)});
    boost::asio::const_buffer again;
    const protocol::decoded_frame frame =
        protocol::decode_frame(framed, again, std::max<std::uint64_t>(limit, message.size() + 64));
    if (frame.error) yvo::fuzz::fault("a framed byte string does not decode");
    if (frame.leftover != 0) yvo::fuzz::fault("a framed byte string leaves bytes over");
    if (again.size() != message.size() ||
        (message.size() != 0 && std::memcmp(again.data(), message.data(), message.size()) != 0))
        yvo::fuzz::fault("a framed byte string comes back changed");
}

} // namespace

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    ++data;
    --size;
    frame_fuzz_peek(data, size);
    const std::uint64_t limit = std::max<std::uint64_t>(std::uint64_t{1} << 20, std::uint64_t{300} * size);
    // A buffer of exactly the received size, so that ASan sees reads past it.
    const yvo::shared_buffer received = yvo::make_shared_buffer(yvo::slice{data, size});
    yvo::fuzz::guarded([&] {
        if ((selector & 1) == 0) {
            boost::asio::const_buffer message;
            const protocol::decoded_frame frame = protocol::decode_frame(received, message, limit);
            if (frame.error) return;
            if (frame.leftover > frame.holder->size()) yvo::fuzz::fault("more bytes left over than held");
            yvo::fuzz::touch(message);
            frame_fuzz_reframe(message, selector, limit);
        } else {
            yvo::chord::chord_message message;
            const protocol::decoded_frame frame = protocol::decode_frame(received, message, limit);
            if (!frame.error && frame.leftover > frame.holder->size())
                yvo::fuzz::fault("more bytes left over than held");
        }
    });
    return 0;
}
