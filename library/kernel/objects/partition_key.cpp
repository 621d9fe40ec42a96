#include "kernel/objects/partition_key.hpp"

#include <boost/sort/spreadsort/string_sort.hpp>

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
    // Sorted by key, then by row number, as if each key's bytes were followed
    // by its row number's 8 bytes (big-endian): rows of one key keep their
    // order, so a partition's rows stay in time order. (The specified sort on
    // the key alone is not stable, and past 16 rows it mixes a partition's
    // rows.) No key is a prefix of another: each starts with its length.
    using entry = std::pair<values_tuple, std::uint64_t>;
    std::vector<entry> zipped;
    zipped.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        zipped.emplace_back(keys[i], rows[i]);
    constexpr std::size_t row_bytes = 8;
    boost::sort::spreadsort::string_sort(
        zipped.begin(), zipped.end(),
        [](const entry & e, std::size_t i) -> unsigned char {
            const std::size_t length = e.first.length();
            if (i < length) return e.first.data()[i];
            return static_cast<unsigned char>(e.second >> (8 * (row_bytes - 1 - (i - length))));
        },
        [](const entry & e) -> std::size_t { return e.first.length() + row_bytes; },
        [](const entry & x, const entry & y) {
            if (x.first < y.first) return true;
            if (y.first < x.first) return false;
            return x.second < y.second;
        });
    for (std::size_t i = 0; i < zipped.size(); ++i) {
        keys[i] = zipped[i].first;
        rows[i] = zipped[i].second;
    }
}

} // namespace yvo::aggregation
