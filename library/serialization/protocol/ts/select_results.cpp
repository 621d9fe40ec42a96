#include "serialization/protocol/ts/select_results.hpp"

#include "serialization/codec.hpp"
#include "serialization/variadic_uint_codec.hpp"
#include "serialization/variant_codec.hpp"
#include "serialization/wire_words.hpp"
#include "util/huge_pages.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace yvo::protocol::ts {

namespace {

using serialization::codec;
using serialization::read_view;

// A count that more than ten times the bytes left cannot be real: refused
// before anything is sized from it.
boost::system::error_code read_select_count(read_view & input, std::uint64_t & count)
{
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    if (count / 10 + (count % 10 != 0 ? 1 : 0) > input.size()) return serialization::truncated();
    return {};
}

// A count, then that many fixed-width elements copied as they lie (64-bit
// words and doubles little-endian, a timestamp as seconds then nanoseconds).
template <typename Vector>
boost::system::error_code read_fixed_elements(read_view & input, Vector & values)
{
    using element = typename Vector::value_type;
    static_assert(std::is_trivially_copyable_v<element>);
    std::uint64_t count = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    if (count > input.size() / sizeof(element)) return serialization::truncated();
    const auto bytes = static_cast<std::size_t>(count) * sizeof(element);
    values.clear();
    util::reserve_large(values, static_cast<std::size_t>(count));
    const serialization::wire_words<element> first{input.data()};
    values.insert(values.end(), first, serialization::wire_words<element>{first.at + bytes});
    serialization::consume(input, bytes);
    return {};
}

// Blob and string values: each a length and its bytes, viewed in place.
boost::system::error_code read_slice_values(read_view & input, std::vector<slice, tbb::scalable_allocator<slice>> & values)
{
    std::uint64_t count = 0;
    if (auto ec = read_select_count(input, count)) return ec;
    values.clear();
    values.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t length = 0;
        if (auto ec = codec<std::uint64_t>::decode(input, length)) return ec;
        if (length > input.size()) return serialization::truncated();
        values.emplace_back(input.data(), static_cast<std::size_t>(length));
        serialization::consume(input, static_cast<std::size_t>(length));
    }
    return {};
}

boost::system::error_code read_column_values(read_view & input, detail::select_column_values & values)
{
    std::uint8_t index = 0;
    if (auto ec = serialization::detail::decode_variant_index(input, std::variant_size_v<detail::select_column_values>,
                                                              index))
        return ec;
    switch (index) {
    case 0:
        return read_slice_values(input, values.emplace<0>());
    case 1:
        return read_fixed_elements(input, values.emplace<1>());
    case 2:
        return read_fixed_elements(input, values.emplace<2>());
    default:
        return read_fixed_elements(input, values.emplace<3>());
    }
}

boost::system::error_code read_bucket(read_view & input, detail::bucket_result & bucket)
{
    if (auto ec = serialization::decode_signed_leb128(input, bucket.base_time)) return ec;
    if (auto ec = read_fixed_elements(input, bucket.offsets)) return ec;
    std::uint64_t columns = 0;
    if (auto ec = read_select_count(input, columns)) return ec;
    // Not reserved from the count: an entry takes far more room in the map
    // than its two bytes on the wire, so the map grows with what arrives.
    for (std::uint64_t i = 0; i < columns; ++i) {
        std::uint64_t column = 0;
        if (auto ec = codec<std::uint64_t>::decode(input, column)) return ec;
        detail::select_column_values values;
        if (auto ec = read_column_values(input, values)) return ec;
        // A column sent twice keeps its last values, as a map read over it would.
        bucket.values.insert_or_assign(static_cast<kernel::ts_column_index>(column), std::move(values));
    }
    return {};
}

} // namespace

boost::system::error_code decode_select_reply(read_view & input, evaluate_select_result & value)
{
    value.arena = memory_arena{};
    value.count = 0;
    value.buckets.clear();
    if (auto ec = codec<std::uint64_t>::decode(input, value.count)) return ec;
    std::uint64_t count = 0;
    if (auto ec = read_select_count(input, count)) return ec;
    // Grown bucket by bucket for the same reason: a bucket takes three bytes
    // on the wire and far more in memory.
    std::vector<detail::bucket_result, tbb::scalable_allocator<detail::bucket_result>> arrived;
    for (std::uint64_t i = 0; i < count; ++i)
        if (auto ec = read_bucket(input, arrived.emplace_back())) return ec;
    // Sorted first so that every insertion lands at the end; the stable sort
    // keeps equal base times in their arrival order.
    std::stable_sort(arrived.begin(), arrived.end(), detail::order_buckets_by_base_time{});
    for (auto & bucket : arrived)
        value.buckets.insert(value.buckets.end(), std::move(bucket));
    return {};
}

} // namespace yvo::protocol::ts
