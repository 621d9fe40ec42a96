#include "serialization/timeseries_payload_codec.hpp"

#include "serialization/slice_list_codec.hpp"

#include <boost/container/vector.hpp>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace yvo::serialization {

namespace {

using slice_payload = timeseries_payload<slice>;

detail::slice_list list_of(slice_payload & payload)
{
    return {payload.values, payload.arena};
}

using legacy_reader = boost::system::error_code (*)(std::uint64_t, read_view &, slice_payload &);

boost::system::error_code decode_slice_payload(read_view & input, slice_payload & payload,
                                               legacy_reader legacy)
{
    if (auto ec = detail::decode_payload_header(input, payload)) return ec;
    std::uint64_t layout = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, layout)) return ec;
    payload.values.clear();
    const auto ec = layout == codec<slice_payload>::current_layout
                        ? codec<slice_payload>::decode_values(input, payload)
                        : legacy(layout, input, payload);
    if (ec) return ec;
    return detail::check_point_counts(payload.time_offsets.size(), payload.values.size());
}

// Reads the payloads of one set in wire order, then sorts them stably by
// base time by moving them, and makes them the set's contents.
template <typename T> boost::system::error_code decode_set(read_view & input, timeseries_payload_set<T> & set)
{
    std::uint64_t count = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    if (count_exceeds(count, min_wire_size<timeseries_payload<T>>(), input.size())) return truncated();
    if (count == 0) return {};
    typename timeseries_payload_set<T>::sequence_type payloads(static_cast<std::size_t>(count));
    for (auto & payload : payloads) {
        if (auto ec = codec<timeseries_payload<T>>::decode(input, payload)) return ec;
    }
    std::stable_sort(payloads.begin(), payloads.end(), yvo::detail::order_buckets_by_base_time{});
    set.adopt_sequence(boost::container::ordered_range, std::move(payloads));
    return {};
}

// Reads the kind byte of a variant, makes the variant hold a fresh value of
// that kind and reads it with `decode`.
template <typename Variant, typename Decode>
boost::system::error_code decode_kind(read_view & input, Variant & variant, Decode decode)
{
    std::uint8_t kind = 0;
    if (auto ec = detail::decode_variant_index(input, std::variant_size_v<Variant>, kind)) return ec;
    return [&]<std::size_t... Index>(std::index_sequence<Index...>)
    {
        boost::system::error_code ec;
        static_cast<void>(
            ((kind == Index && (ec = decode(input, variant.template emplace<Index>()), true)) || ...));
        return ec;
    }
    (std::make_index_sequence<std::variant_size_v<Variant>>{});
}

} // namespace

namespace detail {

boost::system::error_code check_point_counts(std::size_t offsets, std::size_t values) noexcept
{
    return offsets == values ? boost::system::error_code{} : make_error_code(error::inconsistent_result);
}

} // namespace detail

boost::system::error_code codec<timeseries_payload<boost::asio::const_buffer>>::decode(
    read_view & input, timeseries_payload<boost::asio::const_buffer> & payload)
{
    if (auto ec = detail::decode_payload_header(input, payload)) return ec;
    using values = column_vector<boost::asio::const_buffer>;
    if (auto ec = detail::container<values>::decode(input, payload.values)) return ec;
    return detail::check_point_counts(payload.time_offsets.size(), payload.values.size());
}

boost::system::error_code codec<slice_payload>::decode(read_view & input, slice_payload & payload)
{
    return decode_slice_payload(input, payload, &decode_values_legacy);
}

boost::system::error_code codec<slice_payload>::decode_stored(read_view & input, slice_payload & payload)
{
    return decode_slice_payload(input, payload, &decode_values_legacy_buffers);
}

boost::system::error_code codec<slice_payload>::decode_values(read_view & input, slice_payload & payload)
{
    return detail::decode_byte_strings(input, list_of(payload));
}

boost::system::error_code codec<slice_payload>::decode_values_legacy(std::uint64_t count, read_view & input,
                                                                     slice_payload & payload)
{
    return detail::decode_tagged_entries(count, input, list_of(payload), detail::absent_entries::null_slice);
}

boost::system::error_code codec<slice_payload>::decode_values_legacy_buffers(std::uint64_t count,
                                                                             read_view & input,
                                                                             slice_payload & payload)
{
    // An absent buffer is no value: this list holds present ones only.
    return detail::decode_tagged_entries(count, input, list_of(payload), detail::absent_entries::refused);
}

boost::system::error_code codec<timeseries_payload_set_variant>::decode(read_view & input,
                                                                        timeseries_payload_set_variant & sets)
{
    return decode_kind(input, sets, [](read_view & in, auto & set) { return decode_set(in, set); });
}

boost::system::error_code codec<timeseries_payload_variant>::decode(read_view & input,
                                                                    timeseries_payload_variant & payload)
{
    return decode_kind(input, payload, [](read_view & in, auto & alternative) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(alternative)>, slice_payload>)
            return codec<slice_payload>::decode_stored(in, alternative);
        else
            return serialization::decode(in, alternative);
    });
}

} // namespace yvo::serialization
