#include "serialization/aggregation/values_tuple_codec.hpp"

#include <cstdint>
#include <cstring>

namespace yvo::serialization {

boost::system::error_code codec<aggregation::values_tuple>::decode(read_view & input,
                                                                   aggregation::values_tuple & tuple) noexcept
{
    std::uint32_t length = 0;
    if (input.size() < sizeof length) return truncated();
    std::memcpy(&length, input.data(), sizeof length);
    if (length == 0) {
        consume(input, sizeof length);
        return {};
    }
    if (input.size() < length) return truncated();
    if (!tuple.adopt(slice{input.data(), length})) return make_error_code(error::unexpected_byte);
    consume(input, length);
    return {};
}

} // namespace yvo::serialization
