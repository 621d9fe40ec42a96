#pragma once

#include "serialization/variadic_uint_codec.hpp"
#include "serialization/wire_size.hpp"
#include "time/timespec.hpp"

#include <boost/container/flat_map.hpp>
#include <boost/container/vector.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace yvo::serialization {
namespace detail {

// Element kinds whose in-memory bytes are their wire form (64-bit
// little-endian words, a timespec as two of them).
template <typename T>
inline constexpr bool is_memcopyable_element =
    std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> || std::is_same_v<T, yvo::timespec> ||
    std::is_same_v<T, std::chrono::nanoseconds>;

// A LEB128 count, then the elements' bytes in one block.
template <typename List> struct memcopyable_container
{
    using value_type = typename List::value_type;
    static_assert(std::is_trivially_copyable_v<value_type>);

    static constexpr std::size_t min_wire_size = 1;

    // Fails with the view past the count when the block is longer than what
    // is left (the product is never formed, so it cannot overflow).
    static boost::system::error_code decode(read_view & input, List & list)
    {
        std::uint64_t count = 0;
        if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
        if (count > input.size() / sizeof(value_type)) return truncated();
        const auto bytes = static_cast<std::size_t>(count) * sizeof(value_type);
        list.resize(static_cast<std::size_t>(count));
        if (bytes != 0) std::memcpy(list.data(), input.data(), bytes);
        consume(input, bytes);
        return {};
    }

    // The block is referenced in place, not copied.
    template <typename L> static void encode(L & buffers, scratch_view & scratch, const List & list)
    {
        codec<std::uint64_t>::encode(buffers, scratch, static_cast<std::uint64_t>(list.size()));
        append_buffer(buffers, piece{list.data(), list.size() * sizeof(value_type)});
    }
};

// A LEB128 count, then every element with its own codec. The count is refused
// before anything is allocated when the bytes left cannot hold it.
template <typename List> struct container
{
    using value_type = typename List::value_type;

    static constexpr std::size_t min_wire_size = 1;

    // The list keeps the announced length after a failed element; callers
    // discard it.
    static boost::system::error_code decode(read_view & input, List & list)
    {
        std::uint64_t count = 0;
        if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
        if (count_exceeds(count, serialization::min_wire_size<value_type>(), input.size()))
            return truncated();
        list.resize(static_cast<std::size_t>(count));
        for (auto & element : list) {
            if (auto ec = codec<value_type>::decode(input, element)) return ec;
        }
        return {};
    }

    template <typename L> static void encode(L & buffers, scratch_view & scratch, const List & list)
    {
        codec<std::uint64_t>::encode(buffers, scratch, static_cast<std::uint64_t>(list.size()));
        for (const auto & element : list)
            codec<value_type>::encode(buffers, scratch, element);
    }
};

// What hash, tree and flat maps share: a LEB128 count, then key and value
// pairs, each with its own codec. The count is refused before anything is
// allocated when the bytes left cannot hold that many pairs.
template <typename Map> struct map_codec_base
{
    using key_type = typename Map::key_type;
    using mapped_type = typename Map::mapped_type;

    static constexpr std::size_t min_wire_size = 1;

    template <typename L> static void encode(L & buffers, scratch_view & scratch, const Map & map)
    {
        codec<std::uint64_t>::encode(buffers, scratch, static_cast<std::uint64_t>(map.size()));
        for (const auto & [key, mapped] : map) {
            codec<key_type>::encode(buffers, scratch, key);
            codec<mapped_type>::encode(buffers, scratch, mapped);
        }
    }

  protected:
    static boost::system::error_code decode_count(read_view & input, std::uint64_t & count)
    {
        if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
        constexpr auto entry_size =
            serialization::min_wire_size<key_type>() + serialization::min_wire_size<mapped_type>();
        if (count_exceeds(count, entry_size, input.size())) return truncated();
        return {};
    }

    static boost::system::error_code decode_entry(read_view & input, key_type & key, mapped_type & mapped)
    {
        if (auto ec = codec<key_type>::decode(input, key)) return ec;
        return codec<mapped_type>::decode(input, mapped);
    }
};

// Hash and tree maps: the first of two equal keys wins (a multimap keeps
// both); entries inserted before a failure stay.
template <typename Map> struct unresizable_container : map_codec_base<Map>
{
    using base = map_codec_base<Map>;

    static boost::system::error_code decode(read_view & input, Map & map)
    {
        std::uint64_t count = 0;
        if (auto ec = base::decode_count(input, count)) return ec;
        map.clear();
        if constexpr (requires { map.reserve(std::size_t{}); }) map.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            typename base::key_type key{};
            typename base::mapped_type mapped{};
            if (auto ec = base::decode_entry(input, key, mapped)) return ec;
            map.emplace(std::move(key), std::move(mapped));
        }
        return {};
    }
};

// Sorted flat maps: pairs may come in any order; the map is replaced only when
// every pair decoded, sorted, one pair per key (the first in input order).
template <typename Map> struct flat_container : map_codec_base<Map>
{
    using base = map_codec_base<Map>;

    static boost::system::error_code decode(read_view & input, Map & map)
    {
        std::uint64_t count = 0;
        if (auto ec = base::decode_count(input, count)) return ec;
        typename Map::sequence_type pairs(static_cast<std::size_t>(count));
        for (auto & [key, mapped] : pairs) {
            if (auto ec = base::decode_entry(input, key, mapped)) return ec;
        }
        const auto by_key = [&map](const auto & a, const auto & b) {
            return map.key_comp()(a.first, b.first);
        };
        std::stable_sort(pairs.begin(), pairs.end(), by_key);
        const auto same_key = [&by_key](const auto & a, const auto & b) {
            return !by_key(a, b) && !by_key(b, a);
        };
        pairs.erase(std::unique(pairs.begin(), pairs.end(), same_key), pairs.end());
        map.adopt_sequence(boost::container::ordered_unique_range, std::move(pairs));
        return {};
    }
};

template <typename T> struct list_codec_for
{
    using type = std::conditional_t<is_memcopyable_element<typename T::value_type>, memcopyable_container<T>,
                                    container<T>>;
};

} // namespace detail

template <typename T, typename A>
struct codec<std::vector<T, A>> : detail::list_codec_for<std::vector<T, A>>::type
{
};

template <typename T, typename A, typename O>
struct codec<boost::container::vector<T, A, O>> : detail::container<boost::container::vector<T, A, O>>
{
};

template <typename K, typename V, typename C, typename A>
struct codec<boost::container::flat_map<K, V, C, A>>
    : detail::flat_container<boost::container::flat_map<K, V, C, A>>
{
};

template <typename K, typename V, typename H, typename E, typename A>
struct codec<std::unordered_map<K, V, H, E, A>>
    : detail::unresizable_container<std::unordered_map<K, V, H, E, A>>
{
};

template <typename K, typename V, typename H, typename E, typename A>
struct codec<boost::unordered_flat_map<K, V, H, E, A>>
    : detail::unresizable_container<boost::unordered_flat_map<K, V, H, E, A>>
{
};

template <typename K, typename V, typename C, typename A>
struct codec<std::map<K, V, C, A>> : detail::unresizable_container<std::map<K, V, C, A>>
{
};

template <typename K, typename V, typename C, typename A>
struct codec<std::multimap<K, V, C, A>> : detail::unresizable_container<std::multimap<K, V, C, A>>
{
};

} // namespace yvo::serialization
