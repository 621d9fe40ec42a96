#include "serialization/kernel/window_info_codec.hpp"

#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/duration_codec.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"
#include "serialization/variant_codec.hpp"

namespace yvo::serialization {

boost::system::error_code codec<kernel::window_info>::decode(read_view & input, kernel::window_info & info)
{
    using partition_codec = detail::memcopyable_container<decltype(info.partition_columns)>;
    if (auto ec = partition_codec::decode(input, info.partition_columns)) return ec;
    const decoder fold{input};
    boost::system::error_code result;
    result = fold(result, info.window_size);
    result = fold(result, info.hop_size);
    result = fold(result, info.columns);
    result = fold(result, info.aggregations);
    if (result) return result;
    return decode_signed_leb128(input, info.watermark);
}

} // namespace yvo::serialization
