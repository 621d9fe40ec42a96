#pragma once

#include "serialization/codec.hpp"
#include "serialization/wire_size.hpp"

#include <boost/fusion/include/for_each.hpp>
#include <boost/fusion/include/is_sequence.hpp>
#include <boost/fusion/include/size.hpp>
#include <boost/fusion/include/value_at.hpp>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace yvo::serialization {
namespace detail {

template <typename T, std::size_t... Field>
constexpr std::size_t record_min_wire_size(std::index_sequence<Field...>) noexcept
{
    return (
        std::size_t{0} + ... +
        min_wire_size<std::remove_cvref_t<typename boost::fusion::result_of::value_at_c<T, Field>::type>>());
}

} // namespace detail

// A record adapted to Boost.Fusion is its fields in declaration order, with no
// header or padding. Decoding stops at the first failing field: the fields
// after it keep their values and no further input is read.
template <typename T> struct codec<T, std::enable_if_t<boost::fusion::traits::is_sequence<T>::value>>
{
    static constexpr std::size_t min_wire_size =
        detail::record_min_wire_size<T>(std::make_index_sequence<boost::fusion::result_of::size<T>::value>{});

    static boost::system::error_code decode(read_view & input, T & value)
    {
        const decoder fold{input};
        boost::system::error_code result;
        boost::fusion::for_each(value, [&](auto & field) { result = fold(result, field); });
        return result;
    }

    template <typename List> static void encode(List & list, scratch_view & scratch, const T & value)
    {
        const encoder<List> write{list, scratch};
        boost::fusion::for_each(value, [&](const auto & field) { write(field); });
    }
};

// A structure without fields (the content-less chord requests) has an empty
// wire form.
template <typename T>
struct codec<T, std::enable_if_t<std::is_empty_v<T> && !boost::fusion::traits::is_sequence<T>::value>>
{
    static boost::system::error_code decode(read_view &, T &) noexcept { return {}; }

    template <typename List> static void encode(List &, scratch_view &, const T &) noexcept {}
};

} // namespace yvo::serialization
