#include "client/entries/entry_value_codec.hpp"

#include "errors/serialization_error.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/timespec_codec.hpp"
#include "serialization/variant_codec.hpp"

namespace yvo::client {

namespace {

using serialization::read_view;

boost::system::error_code unexpected() noexcept
{
    return serialization::make_error_code(serialization::error::unexpected_byte);
}

// Marker 0x04 when bytes follow, 0x80 when none.
boost::system::error_code decode_optional_bytes(read_view & input, boost::asio::const_buffer & bytes)
{
    std::uint8_t marker = 0;
    if (auto error = serialization::decode(input, marker)) return error;
    if (marker == 0x80) return {};
    if (marker != 0x04) return unexpected();
    return serialization::decode(input, bytes);
}

} // namespace

boost::system::error_code decode_entry_value(slice content, entry_value & value)
{
    read_view input = content;
    std::uint8_t kind = 0;
    // An index above the timestamp is logged and refused as every variant's.
    if (auto error = serialization::detail::decode_variant_index(input, entry_value::timestamp + 1, kind))
        return error;
    switch (kind) {
    case entry_value::none:
        break;
    case entry_value::integer:
        if (auto error = serialization::decode(input, value.integer_value)) return error;
        break;
    case entry_value::bytes:
        if (auto error = decode_optional_bytes(input, value.content)) return error;
        break;
    case entry_value::floating:
        if (auto error = serialization::decode(input, value.double_value)) return error;
        break;
    case entry_value::timestamp:
        if (auto error = serialization::decode(input, value.time_value)) return error;
        break;
    }
    value.kind = static_cast<entry_value::kind_type>(kind);
    return {};
}

boost::system::error_code decode_removal_record(slice content)
{
    read_view input = content;
    std::uint8_t kind = 0;
    if (auto error = serialization::decode(input, kind)) return error;
    boost::asio::const_buffer ignored;
    return decode_optional_bytes(input, ignored);
}

} // namespace yvo::client
