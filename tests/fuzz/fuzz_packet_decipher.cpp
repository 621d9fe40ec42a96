#include "crypto/packet_cipher.hpp"
#include "fuzz/checks.hpp"
#include "fuzz/decode_guard.hpp"
#include "fuzz/touch.hpp"
#include "network/decipher_packet.hpp"
#include "network/framing.hpp"
#include "serialization/byte_string_codec.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

// Input: one selector byte, then the bytes of a connection as the packet
// decipherer reads them: frames one after another, each either an enciphered
// version-48 frame (length, byte string holding nonce, ciphertext and tag;
// inside, a compression header and body) or a plain version-49 frame. The
// packet cipher accepts every tag here (tests/fuzz/accepting_cipher.cpp), so
// what is checked is the length arithmetic around it and the nonce order.
// The selector's low bit starts the key as having received a packet already
// (with a last nonce from the selector's other bits).
//
// The body of the first packet that opens is sent back through the cipher
// and must open to the same bytes.

namespace {

namespace protocol = yvo::protocol;

void decipher_fuzz_resend(const yvo::buffer & body, std::uint64_t limit)
{
    yvo::crypto::session_key sender;
    yvo::network::scratch_buffers scratch;
    yvo::serialization::message_buffer_list list;
    const boost::asio::const_buffer message{body.data(), body.size()};
    if (protocol::inplace_marshal_cipher(scratch, list, sender, protocol::compression_codec::stored, message))
        yvo::fuzz::fault("an opened body cannot be enciphered again");
    const std::vector<std::uint8_t> framed = yvo::fuzz::gathered(list);
    yvo::crypto::session_key receiver;
    yvo::buffer out;
    yvo::buffer work;
    std::uint8_t codec = 0;
    boost::asio::const_buffer rest{framed.data(), framed.size()};
    if (protocol::decipher_packet(out, work, rest, receiver, codec,
                                  std::max<std::uint64_t>(limit, 2 * framed.size())))
        yvo::fuzz::fault("an enciphered body does not open");
    if (rest.size() != 0) yvo::fuzz::fault("an enciphered body leaves bytes over");
    // The body opens as the byte string that carried it.
    yvo::serialization::read_view opened = out.view();
    boost::asio::const_buffer carried;
    if (yvo::serialization::codec<boost::asio::const_buffer>::decode(opened, carried) || !opened.empty() ||
        carried.size() != body.size() ||
        (body.size() != 0 && std::memcmp(carried.data(), body.data(), body.size()) != 0))
        yvo::fuzz::fault("an enciphered body opens changed");
}

} // namespace

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    // A copy of exactly the frames' size, so that ASan sees reads past it.
    const std::vector<std::uint8_t> frames(data + 1, data + size);
    const std::uint64_t limit = std::max<std::uint64_t>(std::uint64_t{1} << 20, std::uint64_t{300} * size);

    yvo::crypto::session_key key;
    if ((selector & 1) != 0) {
        key.received_any = true;
        key.last_received_nonce[0] = static_cast<std::uint8_t>(selector >> 1);
    }
    yvo::fuzz::guarded([&] {
        boost::asio::const_buffer rest{frames.data(), frames.size()};
        yvo::buffer out;
        yvo::buffer scratch;
        for (int opened = 0; opened < 16 && rest.size() != 0; ++opened) {
            const boost::asio::const_buffer before = rest;
            std::uint8_t codec = 0;
            if (protocol::decipher_packet(out, scratch, rest, key, codec, limit)) {
                if (rest.data() != before.data() || rest.size() != before.size())
                    yvo::fuzz::fault("a frame that fails moves the read position");
                return;
            }
            if (rest.size() >= before.size()) yvo::fuzz::fault("a frame that opens reads nothing");
            if (static_cast<const std::uint8_t *>(rest.data()) + rest.size() != frames.data() + frames.size())
                yvo::fuzz::fault("the read position leaves the received bytes");
            yvo::fuzz::touch_bytes(out.data(), out.size());
            if (opened == 0) decipher_fuzz_resend(out, limit);
        }
    });
    return 0;
}
