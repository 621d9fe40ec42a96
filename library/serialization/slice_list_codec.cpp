#include "serialization/slice_list_codec.hpp"

#include "serialization/byte_string_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/wire_size.hpp"

namespace yvo::serialization::detail {

namespace {

constexpr std::uint8_t present_tag = 0x04;
constexpr std::uint8_t absent_tag = 0x80;

boost::system::error_code append_byte_string(read_view & input, slice_list list)
{
    boost::asio::const_buffer bytes;
    if (auto ec = codec<boost::asio::const_buffer>::decode(input, bytes)) return ec;
    append_slice(list, slice{bytes.data(), bytes.size()});
    return {};
}

} // namespace

boost::system::error_code reserve_slices(std::uint64_t count, std::size_t min_bytes, const read_view & input,
                                         slice_list list)
{
    if (count_exceeds(count, min_bytes, input.size())) return truncated();
    list.values.reserve(static_cast<std::size_t>(count));
    return {};
}

void append_slice(slice_list list, slice bytes)
{
    list.values.push_back(list.arena.clone(bytes));
}

boost::system::error_code decode_byte_strings(read_view & input, slice_list list)
{
    std::uint64_t count = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    if (auto ec = reserve_slices(count, 1, input, list)) return ec;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (auto ec = append_byte_string(input, list)) return ec;
    }
    return {};
}

boost::system::error_code decode_tagged_entries(std::uint64_t count, read_view & input, slice_list list,
                                                absent_entries absent)
{
    if (auto ec = reserve_slices(count, 1, input, list)) return ec;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t tag = 0;
        if (auto ec = codec<std::uint8_t>::decode(input, tag)) return ec;
        if (tag == absent_tag) {
            if (absent == absent_entries::refused) return make_error_code(error::inconsistent_result);
            list.values.emplace_back();
            continue;
        }
        if (tag != present_tag) return make_error_code(error::unexpected_byte);
        if (auto ec = append_byte_string(input, list)) return ec;
    }
    return {};
}

} // namespace yvo::serialization::detail
