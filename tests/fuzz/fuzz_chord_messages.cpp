#include "fuzz/checks.hpp"
#include "fuzz/decode_guard.hpp"
#include "fuzz/touch.hpp"
#include "serialization/chord/chord_message_codec.hpp"

#include <stdexcept>
#include <type_traits>
#include <vector>

// Input: one chord message as a node sends it: the alternative's index byte,
// then the alternative (node info, arc, uuid, carrier requests with their
// properties, carrier replies, the list forms, protocol results, the ring
// requests).
//
// A message that decodes is also sent back: encoded over a scratch area of
// exactly the size the encoder announces (running short is a fault of that
// announcement, not of the input), decoded again and encoded again, which
// must give the same bytes. Results are re-sent with the content they were
// received with, and their error texts are formed.

namespace {

namespace chord = yvo::chord;
namespace serialization = yvo::serialization;

// Readies what was received for sending: the content a result was received
// with becomes the content it sends; the error text is formed.
struct chord_fuzz_resend
{
    bool properties = false;

    void operator()(yvo::protocol::result & result) const
    {
        (void)result.error.message();
        result.content_buffers.clear();
        result.content_buffers.push_back(result.content);
    }
    void operator()(chord::chord_carrier_reply & reply) const { (*this)(reply.result); }
    void operator()(std::vector<chord::chord_carrier_reply> & replies) const
    {
        for (auto & reply : replies)
            (*this)(reply);
    }
    void operator()(chord::chord_carrier_request & request)
    {
        yvo::fuzz::touch_bytes(request.payload.data, static_cast<std::size_t>(request.payload.size));
        properties = properties || !request.properties.empty();
    }
    void operator()(std::vector<chord::chord_carrier_request> & requests)
    {
        for (auto & request : requests)
            (*this)(request);
    }
    template <typename Other> void operator()(Other &) const noexcept {}
};

std::vector<std::uint8_t> chord_fuzz_encode(const chord::chord_message & message)
{
    std::size_t pieces = 0;
    std::size_t bytes = 0;
    serialization::required(pieces, bytes, message);
    std::vector<std::uint8_t> area(bytes);
    serialization::scratch_view scratch{area.data(), area.size()};
    serialization::message_buffer_list list;
    try {
        serialization::codec<chord::chord_message>::encode(list, scratch, message);
    } catch (const std::length_error &) {
        yvo::fuzz::fault("the encoder needs more scratch than it announced");
    }
    return yvo::fuzz::gathered(list);
}

void chord_fuzz_resend_check(chord::chord_message & message)
{
    chord_fuzz_resend resend;
    std::visit(resend, message);
    const std::vector<std::uint8_t> first = chord_fuzz_encode(message);

    chord::chord_message again;
    serialization::read_view input{first.data(), first.size()};
    if (serialization::codec<chord::chord_message>::decode(input, again))
        yvo::fuzz::fault("a sent message does not decode");
    if (!input.empty()) yvo::fuzz::fault("a sent message decodes short");
    if (again.index() != message.index())
        yvo::fuzz::fault("a sent message comes back as another alternative");
    std::visit(chord_fuzz_resend{}, again);
    const std::vector<std::uint8_t> second = chord_fuzz_encode(again);
    // Properties are sent in the order of their hash map, which may differ
    // between two maps of the same pairs.
    if (resend.properties ? second.size() != first.size() : second != first)
        yvo::fuzz::fault("a message sent twice gives other bytes");
}

} // namespace

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    chord::chord_message message;
    bool decoded = false;
    yvo::fuzz::guarded([&] {
        serialization::read_view input{data, size};
        decoded = !serialization::codec<chord::chord_message>::decode(input, message);
    });
    if (decoded) chord_fuzz_resend_check(message);
    return 0;
}
