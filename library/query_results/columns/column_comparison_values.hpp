#pragma once

// The value rules that every comparison path shares: what is null in each
// storage kind, and the three-way order of two non-null values.

#include "query_results/columns/timestamped_column.hpp"
#include "records/aggregation/partial_result.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <type_traits>

namespace yvo::query::detail {

inline bool is_null_value(std::int64_t v) noexcept
{
    return v == std::numeric_limits<std::int64_t>::min();
}
inline bool is_null_value(double v) noexcept
{
    return std::isnan(v);
}
// An empty blob or string counts as null.
inline bool is_null_value(const shared_buffer & v) noexcept
{
    return !v || v->data() == nullptr || v->empty();
}
inline bool is_null_value(const yvo::timespec & v) noexcept
{
    return v.is_null();
}
template <typename T> bool is_null_value(const result_array<T> & v) noexcept
{
    return !v;
}

template <typename L, typename R> struct comparable : std::false_type
{
};
template <> struct comparable<std::int64_t, std::int64_t> : std::true_type
{
};
template <> struct comparable<std::int64_t, double> : std::true_type
{
};
template <> struct comparable<double, std::int64_t> : std::true_type
{
};
template <> struct comparable<double, double> : std::true_type
{
};
template <> struct comparable<shared_buffer, shared_buffer> : std::true_type
{
};
template <> struct comparable<yvo::timespec, yvo::timespec> : std::true_type
{
};
template <typename T> struct comparable<result_array<T>, result_array<T>> : std::true_type
{
};

inline int order_of(double a, double b) noexcept
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

inline int compare_values(std::int64_t a, std::int64_t b) noexcept
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
// An int64 met by a double is compared exactly after conversion.
inline int compare_values(std::int64_t a, double b) noexcept
{
    return order_of(static_cast<double>(a), b);
}
inline int compare_values(double a, std::int64_t b) noexcept
{
    return order_of(a, static_cast<double>(b));
}
// Two doubles compare exactly, as a condition compares them on the nodes
// and in WHERE: IF x = 0.0 holds for the rows WHERE x = 0.0 keeps.
inline int compare_values(double a, double b) noexcept
{
    return order_of(a, b);
}
inline int compare_values(const shared_buffer & a, const shared_buffer & b) noexcept
{
    return compare_buffers(a.get(), b.get());
}
inline int compare_values(const yvo::timespec & a, const yvo::timespec & b) noexcept
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

inline int compare_elements(double a, double b) noexcept
{
    return order_of(a, b);
}
inline int compare_elements(std::int64_t a, std::int64_t b) noexcept
{
    return compare_values(a, b);
}
inline int compare_elements(const yvo_timespec_t & a, const yvo_timespec_t & b) noexcept
{
    return compare_values(yvo::timespec{a.tv_sec, a.tv_nsec}, yvo::timespec{b.tv_sec, b.tv_nsec});
}
inline int compare_bytes(const void * a, std::size_t a_size, const void * b, std::size_t b_size) noexcept
{
    if (a == nullptr) a_size = 0;
    if (b == nullptr) b_size = 0;
    const std::size_t common = std::min(a_size, b_size);
    if (common != 0) {
        const int order = std::memcmp(a, b, common);
        if (order != 0) return order < 0 ? -1 : 1;
    }
    return a_size == b_size ? 0 : (a_size < b_size ? -1 : 1);
}
inline int compare_elements(const yvo_string_t & a, const yvo_string_t & b) noexcept
{
    return compare_bytes(a.data, a.length, b.data, b.length);
}
inline int compare_elements(const yvo_blob_t & a, const yvo_blob_t & b) noexcept
{
    return compare_bytes(a.content, a.content_length, b.content, b.content_length);
}

// Arrays compare by their elements, in order, the shorter prefix first.
template <typename T> int compare_values(const result_array<T> & a, const result_array<T> & b) noexcept
{
    if (a == b) return 0;
    const std::size_t common = std::min(a->size(), b->size());
    for (std::size_t i = 0; i < common; ++i) {
        const int order = compare_elements((*a)[i], (*b)[i]);
        if (order != 0) return order;
    }
    return a->size() == b->size() ? 0 : (a->size() < b->size() ? -1 : 1);
}

} // namespace yvo::query::detail
