#pragma once

// Fixed-width values read where they lie in wire bytes, however they are
// aligned, one at a time through memcpy: a vector is then filled from them
// in one pass, in room sized once, without zeroing it first.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace yvo::serialization {

template <typename T> struct wire_words
{
    static_assert(std::is_trivially_copyable_v<T>);

    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T *;
    using reference = T;

    const std::uint8_t * at = nullptr;

    T operator*() const noexcept
    {
        T value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    wire_words & operator++() noexcept
    {
        at += sizeof(T);
        return *this;
    }
    wire_words operator++(int) noexcept
    {
        auto before = *this;
        at += sizeof(T);
        return before;
    }
    wire_words & operator--() noexcept
    {
        at -= sizeof(T);
        return *this;
    }
    wire_words & operator+=(difference_type items) noexcept
    {
        at += items * static_cast<difference_type>(sizeof(T));
        return *this;
    }
    difference_type operator-(const wire_words & other) const noexcept
    {
        return (at - other.at) / static_cast<difference_type>(sizeof(T));
    }
    bool operator==(const wire_words & other) const noexcept { return at == other.at; }
};

} // namespace yvo::serialization
