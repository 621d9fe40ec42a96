#include "network/frame_decoding.hpp"

#include "errors/protocol_error.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/chord/chord_message_codec.hpp"

namespace yvo::protocol {

template <typename Message>
decoded_frame decode_frame(const shared_buffer & received, Message & message, std::uint64_t max_size)
{
    decoded_frame frame;
    serialization::read_view input = received->view();
    std::uint16_t version = 0;
    if (auto prefix_error = detail::check_prefix(input, version)) {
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
        std::uint8_t codec = 0;
        const auto decompress_error = detail::read_header_and_decompress(input, *restored, codec, max_size);
        frame.codec = static_cast<compression_codec>(codec);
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

template <typename Message> decoded_frame decode_body(shared_buffer holder, Message & message)
{
    decoded_frame frame;
    serialization::read_view input = holder->view();
    frame.error = serialization::decode(input, message);
    frame.leftover = input.size();
    if (!frame.error) frame.holder = std::move(holder);
    return frame;
}

template decoded_frame decode_frame(const shared_buffer &, chord::chord_message &, std::uint64_t);
template decoded_frame decode_frame(const shared_buffer &, boost::asio::const_buffer &, std::uint64_t);
template decoded_frame decode_body(shared_buffer, chord::chord_message &);
template decoded_frame decode_body(shared_buffer, boost::asio::const_buffer &);

} // namespace yvo::protocol
