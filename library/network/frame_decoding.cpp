#include "network/frame_decoding.hpp"

#include "network/protocol_error.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/chord/chord_message_codec.hpp"

namespace yvo::protocol {

template <typename Message>
decoded_frame decode_frame(const shared_buffer & received, Message & message)
{
    decoded_frame frame;
    serialization::read_view input = received->view();
    auto [prefix_error, version] = versioned_codec::check_version(input);
    if (prefix_error) {
        frame.error = prefix_error;
        return frame;
    }
    if (version == plain_version) {
        if (input.size() < 8) {
            frame.error = make_error_code(error::invalid_header);
            return frame;
        }
        serialization::consume(input, 8);
        frame.holder = received;
    } else {
        auto restored = std::make_shared<buffer>();
        auto [decompress_error, codec] = detail::read_header_and_decompress(input, *restored);
        frame.codec = codec;
        if (decompress_error) {
            frame.error = decompress_error;
            return frame;
        }
        input = restored->view();
        frame.holder = std::move(restored);
    }
    frame.error = serialization::decode(input, message);
    frame.leftover = input.size();
    if (frame.error) frame.holder.reset();
    return frame;
}

template decoded_frame decode_frame(const shared_buffer &, chord::chord_message &);
template decoded_frame decode_frame(const shared_buffer &, boost::asio::const_buffer &);

} // namespace yvo::protocol
