#include "serialization/kernel/column_index_codec.hpp"

#include "compression/delta4c.hpp"
#include "log/emit.hpp"
#include "serialization/buffer_codec.hpp"
#include "serialization/compressed_container_codec.hpp"

namespace yvo::serialization {

namespace detail {

boost::system::error_code inconsistent_column_index()
{
    log::emit(log::level::error, "deserialized column index type is not valid");
    return make_error_code(error::inconsistent_result);
}

} // namespace detail

boost::system::error_code codec<kernel::time_vector>::decode(read_view & input, kernel::time_vector & vector)
{
    return container_compression_codec<compression::v2::delta4c_null_filter_compressor,
                                       kernel::time_vector>::decode(input, vector);
}

boost::system::error_code codec<kernel::time_vector_tracker>::decode(read_view & input,
                                                                     kernel::time_vector_tracker & tracker)
{
    std::uint32_t version = 0;
    if (auto ec = codec<std::uint32_t>::decode(input, version)) return ec;
    tracker.version = static_cast<std::int32_t>(version);
    std::uint64_t count = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    // A column index, a name and a key: at least three bytes each.
    if (count_exceeds(count, 3, input.size())) return truncated();
    tracker.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        kernel::ts_column_index column = 0;
        yvo::buffer name;
        std::uint64_t key = 0;
        if (auto ec = codec<kernel::ts_column_index>::decode(input, column)) return ec;
        if (auto ec = codec<yvo::buffer>::decode(input, name)) return ec;
        if (auto ec = codec<std::uint64_t>::decode(input, key)) return ec;
        tracker.set_time_vector(column, name, key);
    }
    return {};
}

} // namespace yvo::serialization
