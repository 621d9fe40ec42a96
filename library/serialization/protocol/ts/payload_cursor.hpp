#pragma once

// A cursor for the payload decoders that read field after field and only
// need to know whether the next field fits: every read answers false when
// the bytes left cannot hold it (the decoder then gives up on the payload).

#include "serialization/read_view.hpp"
#include "serialization/variadic_uint_codec.hpp"
#include "util/huge_pages.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace yvo::protocol::ts {

struct payload_cursor
{
    serialization::read_view & in;

    bool byte(std::uint8_t & value)
    {
        if (in.empty()) return false;
        value = in[0];
        in.advance(1);
        return true;
    }

    bool varint(std::uint64_t & value) { return !serialization::codec<std::uint64_t>::decode(in, value); }

    // A signed number carried as the LEB128 of its two's complement pattern.
    bool svarint(std::int64_t & value) { return !serialization::decode_signed_leb128(in, value); }

    // A LEB128 length, then that many bytes.
    bool string(std::string & text)
    {
        std::uint64_t length = 0;
        if (!varint(length) || length > in.size()) return false;
        text.assign(reinterpret_cast<const char *>(in.data()), static_cast<std::size_t>(length));
        in.advance(static_cast<std::size_t>(length));
        return true;
    }

    // A LEB128 length, then that many bytes, viewed where they lie.
    bool view(std::string_view & text)
    {
        std::uint64_t length = 0;
        if (!varint(length) || length > in.size()) return false;
        text = {reinterpret_cast<const char *>(in.data()), static_cast<std::size_t>(length)};
        in.advance(static_cast<std::size_t>(length));
        return true;
    }

    // `count` values copied as they lie on the wire.
    template <typename T> bool fixed(std::vector<T> & out, std::uint64_t count)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (count > in.size() / sizeof(T)) return false;
        out.clear();
        util::reserve_large(out, static_cast<std::size_t>(count));
        out.resize(static_cast<std::size_t>(count));
        if (count != 0) std::memcpy(out.data(), in.data(), static_cast<std::size_t>(count) * sizeof(T));
        in.advance(static_cast<std::size_t>(count) * sizeof(T));
        return true;
    }

    // A LEB128 count of items, then the items, each `per_item` 64-bit words.
    template <typename T> bool words(std::vector<T> & values, std::size_t per_item = 1)
    {
        static_assert(sizeof(T) == 8);
        std::uint64_t count = 0;
        if (!varint(count) || count > in.size() / (8 * per_item)) return false;
        return fixed(values, count * per_item);
    }
};

} // namespace yvo::protocol::ts
