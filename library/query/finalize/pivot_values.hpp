#pragma once

// The five kinds of PIVOT values: how each is stored, which value stands for
// null, how values hash, compare and order, and the text that names the
// pivoted columns of a value.

#include "query_results/columns/timestamped_column.hpp"
#include "records/aggregation/null_values.hpp"
#include "util/shared_buffer.hpp"

#include <fmt/format.h>
#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace yvo::query::pivoting {

inline std::string_view buffer_bytes(const shared_buffer & value) noexcept
{
    if (!value || value->empty()) return {};
    return {reinterpret_cast<const char *>(value->data()), value->size()};
}

struct int64_kind
{
    using value_type = std::int64_t;
    static bool is_null(value_type v) noexcept { return v == null_int64; }
    static std::size_t hash(value_type v) noexcept { return static_cast<std::size_t>(v); }
    static bool equal(value_type a, value_type b) noexcept { return a == b; }
    static bool less(value_type a, value_type b) noexcept { return a < b; }
    static std::string text(value_type v) { return fmt::format("{}", v); }
};

struct double_kind
{
    using value_type = double;
    static bool is_null(value_type v) noexcept { return std::isnan(v); }
    // +0.0 and -0.0 are one value, so they must hash alike.
    static std::size_t hash(value_type v) noexcept { return v == 0.0 ? 0 : std::hash<double>{}(v); }
    static bool equal(value_type a, value_type b) noexcept { return a == b; }
    static bool less(value_type a, value_type b) noexcept { return a < b; }
    static std::string text(value_type v) { return fmt::format("{}", v); }
};

struct timestamp_kind
{
    using value_type = yvo::timespec;
    static bool is_null(const value_type & v) noexcept { return v.is_null(); }
    static std::size_t hash(const value_type & v) noexcept
    {
        const auto s = static_cast<std::uint64_t>(v.tv_sec);
        const auto n = static_cast<std::uint64_t>(v.tv_nsec);
        return static_cast<std::size_t>(s ^ ((s << 6) + (s >> 2) + 0x9E3779B9u + n));
    }
    static bool equal(const value_type & a, const value_type & b) noexcept { return a == b; }
    static bool less(const value_type & a, const value_type & b) noexcept { return a < b; }
    static std::string text(const value_type & v) { return fmt::format("{}.{}", v.tv_sec, v.tv_nsec); }
};

// Strings and blobs: a value without bytes is null; bytes order unsigned,
// a prefix first.
struct bytes_kind
{
    using value_type = shared_buffer;
    static bool is_null(const value_type & v) noexcept { return !v || v->empty(); }
    static std::size_t hash(const value_type & v) noexcept
    {
        const auto bytes = buffer_bytes(v);
        return static_cast<std::size_t>(XXH3_64bits(bytes.data(), bytes.size()));
    }
    static bool equal(const value_type & a, const value_type & b) noexcept
    {
        return buffer_bytes(a) == buffer_bytes(b);
    }
    static bool less(const value_type & a, const value_type & b) noexcept
    {
        const auto x = buffer_bytes(a);
        const auto y = buffer_bytes(b);
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char l, char r) {
            return static_cast<unsigned char>(l) < static_cast<unsigned char>(r);
        });
    }
    // The bytes as they are, one final zero byte left out.
    static std::string text(const value_type & v)
    {
        auto bytes = buffer_bytes(v);
        if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
        return std::string{bytes};
    }
};

template <typename Kind> struct value_hash
{
    std::size_t operator()(const typename Kind::value_type & v) const noexcept { return Kind::hash(v); }
};
template <typename Kind> struct value_equal
{
    bool operator()(const typename Kind::value_type & a, const typename Kind::value_type & b) const noexcept
    {
        return Kind::equal(a, b);
    }
};
template <typename Kind> struct value_less
{
    bool operator()(const typename Kind::value_type & a, const typename Kind::value_type & b) const noexcept
    {
        return Kind::less(a, b);
    }
};

} // namespace yvo::query::pivoting
