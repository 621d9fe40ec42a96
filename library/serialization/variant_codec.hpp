#pragma once

#include "log/emit.hpp"
#include "serialization/static_int_codec.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

namespace yvo::serialization {
namespace detail {

template <typename Variant, std::size_t Index>
boost::system::error_code decode_alternative(read_view & input, Variant & value)
{
    using alternative = std::variant_alternative_t<Index, Variant>;
    return codec<alternative>::decode(input, value.template emplace<Index>());
}

// Decodes the alternative at `index`, which the caller checked.
template <typename Variant, std::size_t... Index>
boost::system::error_code decode_alternative_at(read_view & input, Variant & value, std::size_t index,
                                                std::index_sequence<Index...>)
{
    using decode_one = boost::system::error_code (*)(read_view &, Variant &);
    static constexpr std::array<decode_one, sizeof...(Index)> table{&decode_alternative<Variant, Index>...};
    return table[index](input, value);
}

// Reads a variant's one-byte alternative index and refuses (logged,
// inconsistent_result) one that is not below `alternatives`.
inline boost::system::error_code decode_variant_index(read_view & input, std::size_t alternatives,
                                                      std::uint8_t & index)
{
    if (auto ec = codec<std::uint8_t>::decode(input, index)) return ec;
    if (index >= alternatives) {
        log::emit(log::level::error, "cannot deserialize variant: index {} is undefined", index);
        return make_error_code(error::inconsistent_result);
    }
    return {};
}

} // namespace detail

// A variant: one byte holding the alternative's index, then the alternative.
// A missing or undefined index leaves the variant as it was; otherwise the
// variant first holds a fresh alternative (even when it held that one already).
template <typename... Ts> struct codec<std::variant<Ts...>>
{
    using variant = std::variant<Ts...>;

    static constexpr std::size_t min_wire_size = 1;

    static boost::system::error_code decode(read_view & input, variant & value)
    {
        std::uint8_t index = 0;
        if (auto ec = detail::decode_variant_index(input, sizeof...(Ts), index)) return ec;
        return detail::decode_alternative_at(input, value, index, std::index_sequence_for<Ts...>{});
    }

    template <typename List> static void encode(List & list, scratch_view & scratch, const variant & value)
    {
        const auto index = static_cast<std::uint8_t>(value.index());
        codec<std::uint8_t>::encode(list, scratch, index);
        std::visit([&](const auto & alternative) { encode_alternative(list, scratch, alternative); }, value);
    }

  private:
    template <typename List, typename T>
    static void encode_alternative(List & list, scratch_view & scratch, const T & alternative)
    {
        codec<T>::encode(list, scratch, alternative);
    }
};

} // namespace yvo::serialization
