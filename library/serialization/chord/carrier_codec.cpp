#include "serialization/chord/carrier_codec.hpp"

namespace yvo::serialization {

boost::system::error_code codec<chord::chord_carrier_request>::decode(read_view & input,
                                                                      chord::chord_carrier_request & request)
{
    const decoder read{input};
    boost::system::error_code ec = read(request.node);
    ec = read(ec, request.target);
    ec = read(ec, request.request_id);
    ec = read(ec, request.uuid);
    std::uint16_t type = 0;
    ec = read(ec, type);
    if (ec) return ec;
    request.carrier_type = static_cast<chord::carrier_type>(type);
    ec = read(request.marker);
    ec = read(ec, request.payload.kind);
    ec = read(ec, request.payload.size);
    if (ec) return ec;
    if (request.payload.size > input.size()) return truncated();
    request.payload.data = front(input);
    consume(input, static_cast<std::size_t>(request.payload.size));

    if (!has_properties_block(request)) {
        request.properties_version = 0;
        request.properties.clear();
        return {};
    }
    return decode_properties(input, request);
}

// The first of two pairs with the same key wins.
boost::system::error_code
codec<chord::chord_carrier_request>::decode_properties(read_view & input,
                                                       chord::chord_carrier_request & request)
{
    if (auto ec = codec<std::uint16_t>::decode(input, request.properties_version)) return ec;
    if (request.properties_version != supported_properties_version)
        return make_error_code(error::unsupported);
    std::uint16_t count = 0;
    if (auto ec = codec<std::uint16_t>::decode(input, count)) return ec;
    if (count > max_properties) return make_error_code(error::unsupported);
    request.properties.clear();
    request.properties.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        std::string key;
        std::string value;
        if (auto ec = copy_string_codec::decode(input, key)) return ec;
        if (auto ec = copy_string_codec::decode(input, value)) return ec;
        request.properties.emplace(std::move(key), std::move(value));
    }
    return {};
}

} // namespace yvo::serialization
