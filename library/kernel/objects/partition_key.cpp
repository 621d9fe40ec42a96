#include "kernel/objects/partition_key.hpp"

#include <boost/sort/spreadsort/string_sort.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace yvo::aggregation {

namespace {

enum tag : std::uint8_t
{
    tag_int64 = 2,
    tag_double = 3,
    tag_bytes = 4,
    tag_timestamp = 5,
};

slice bytes_of(const yvo::slice & value) noexcept
{
    if (value.data() == nullptr || value.size() == 0) return {};
    return value;
}

slice bytes_of(const boost::asio::const_buffer & value) noexcept
{
    if (value.data() == nullptr) return {};
    return slice{value.data(), value.size()};
}

template <typename T> std::uint64_t value_size(const T & value) noexcept
{
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>)
        return 9;
    else if constexpr (std::is_same_v<T, yvo::timespec>)
        return 17;
    else
        return 5 + bytes_of(value).size();
}

template <typename T> std::uint8_t * put(std::uint8_t * out, const T & value) noexcept
{
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}

template <typename T> std::uint8_t * write_value(std::uint8_t * out, const T & value) noexcept
{
    if constexpr (std::is_same_v<T, double>) {
        *out++ = tag_double;
        return put(out, value);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        *out++ = tag_int64;
        return put(out, value);
    } else if constexpr (std::is_same_v<T, yvo::timespec>) {
        *out++ = tag_timestamp;
        out = put(out, value.tv_sec);
        return put(out, value.tv_nsec);
    } else {
        const slice bytes = bytes_of(value);
        *out++ = tag_bytes;
        out = put(out, static_cast<std::uint32_t>(bytes.size()));
        if (bytes.size() != 0) std::memcpy(out, bytes.data(), bytes.size());
        return out + bytes.size();
    }
}

} // namespace

boost::system::error_code set_from_columns(values_tuple & key, memory_arena & arena,
                                           const partition_columns & columns, std::uint64_t row)
{
    const auto invalid = make_error_code(boost::system::errc::invalid_argument);
    if (columns.size() > max_partition_columns) return invalid;
    std::uint64_t size = values_tuple::header_size;
    for (const auto & column : columns) {
        const bool fits = std::visit(
            [&](const auto * values) {
                if (values == nullptr || row >= values->size()) return false;
                size += value_size((*values)[row]);
                return true;
            },
            column);
        if (!fits) return invalid;
    }
    if (size > std::numeric_limits<std::uint32_t>::max()) return invalid;

    std::uint8_t * const bytes = arena.allocate(size);
    std::uint8_t * out = put(bytes, static_cast<std::uint32_t>(size));
    *out++ = static_cast<std::uint8_t>(columns.size());
    for (const auto & column : columns)
        std::visit([&](const auto * values) { out = write_value(out, (*values)[row]); }, column);
    key = values_tuple::view_written(bytes);
    return {};
}

bool operator<(values_tuple a, values_tuple b) noexcept
{
    if (b.empty()) return false;
    if (a.empty()) return b.length() != 0;
    const std::uint32_t la = a.length();
    const std::uint32_t lb = b.length();
    const int order = std::memcmp(a.data(), b.data(), std::min(la, lb));
    return order != 0 ? order < 0 : la < lb;
}

void sort_keys_with_rows(key_vector & keys, row_vector & rows)
{
    // The rows are grouped by key in one hashing pass, each key's rows in
    // the order they come, and the groups laid out in the byte order of
    // their keys: a stable sort, so that a partition's rows stay in time
    // order (the specified sort of the pairs on the key alone is not stable,
    // and past 16 rows it mixed a partition's rows). Only the distinct keys
    // are sorted, by the byte-wise radix sort.
    const std::size_t n = keys.size();
    boost::unordered_flat_map<values_tuple, std::size_t, values_tuple_hasher> group_of;
    std::vector<std::pair<values_tuple, std::size_t>> groups;
    std::vector<std::size_t> group(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [at, fresh] = group_of.try_emplace(keys[i], groups.size());
        if (fresh) groups.emplace_back(keys[i], 0);
        group[i] = at->second;
        ++groups[at->second].second;
    }
    using entry = std::pair<values_tuple, std::size_t>;
    std::vector<entry> ordered;
    ordered.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        ordered.emplace_back(groups[g].first, g);
    boost::sort::spreadsort::string_sort(
        ordered.begin(), ordered.end(),
        [](const entry & e, std::size_t i) -> unsigned char { return e.first.data()[i]; },
        [](const entry & e) -> std::size_t { return e.first.length(); },
        [](const entry & x, const entry & y) { return x.first < y.first; });
    // Where each group's rows begin, groups in key order.
    std::vector<std::size_t> next(groups.size());
    std::size_t at = 0;
    for (const auto & [key, g] : ordered) {
        next[g] = at;
        at += groups[g].second;
    }
    key_vector sorted_keys(n);
    row_vector sorted_rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t to = next[group[i]]++;
        sorted_keys[to] = keys[i];
        sorted_rows[to] = rows[i];
    }
    keys = std::move(sorted_keys);
    rows = std::move(sorted_rows);
}

} // namespace yvo::aggregation
