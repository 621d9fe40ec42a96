#pragma once

#include "errors/serialization_error.hpp"
#include "serialization/codec.hpp"
#include "serialization/protocol/payload_header.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "serialization/read_view.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/static_int_codec.hpp"

#include <boost/system/error_code.hpp>

namespace yvo::protocol {

// Reads a whole request payload of `Message`: its header, then its fields as
// a record. Another message number or version, or bytes left over, fail with
// unexpected_byte; input that ends early fails with truncated_input. Byte
// strings decoded as views point into `input`.
template <payload_message Message>
boost::system::error_code decode_payload(serialization::read_view input, Message & message)
{
    using serialization::error;
    payload_header header;
    if (auto ec = serialization::decode(input, header)) return ec;
    if (header.number != Message::number || header.version != Message::format)
        return serialization::make_error_code(error::unexpected_byte);
    if (auto ec = serialization::decode(input, message)) return ec;
    if (!input.empty()) return serialization::make_error_code(error::unexpected_byte);
    return {};
}

} // namespace yvo::protocol
