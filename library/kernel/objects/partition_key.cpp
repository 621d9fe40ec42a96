#include "kernel/objects/partition_key.hpp"

#include <boost/container_hash/hash.hpp>
#include <boost/sort/spreadsort/string_sort.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>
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

namespace {

// The rows of an insertion grouped by key: each group's key, in the order
// the groups first come, its number of rows, and the group of every row.
template <typename T> using scratch = std::vector<T, tbb::scalable_allocator<T>>;

// `Index` numbers the groups.
template <typename Index> struct row_groups
{
    scratch<values_tuple> keys;
    scratch<std::size_t> sizes;
    scratch<Index> of_row;

    void add_row(std::size_t row, std::size_t group, values_tuple key)
    {
        if (group == keys.size()) {
            keys.push_back(key);
            sizes.push_back(0);
        }
        of_row[row] = static_cast<Index>(group);
        ++sizes[group];
    }
};

// Where each group's rows begin once the groups are laid out in the byte
// order of their keys. Only the distinct keys are sorted, by the byte-wise
// radix sort.
template <typename Index> scratch<std::size_t> group_starts(const row_groups<Index> & groups)
{
    using entry = std::pair<values_tuple, std::size_t>;
    std::vector<entry> ordered;
    ordered.reserve(groups.keys.size());
    for (std::size_t g = 0; g < groups.keys.size(); ++g)
        ordered.emplace_back(groups.keys[g], g);
    boost::sort::spreadsort::string_sort(
        ordered.begin(), ordered.end(),
        [](const entry & e, std::size_t i) -> unsigned char { return e.first.data()[i]; },
        [](const entry & e) -> std::size_t { return e.first.length(); },
        [](const entry & x, const entry & y) { return x.first < y.first; });
    scratch<std::size_t> next(groups.keys.size());
    std::size_t at = 0;
    for (const auto & [key, g] : ordered) {
        next[g] = at;
        at += groups.sizes[g];
    }
    return next;
}

// The words of a key whose columns are all of fixed width: its values in
// column order, a double by its bits. Keys of the same columns have equal
// words exactly when their bytes are equal (the length and the tags are the
// same for every row).
struct two_words
{
    std::uint64_t first = 0;
    std::uint64_t second = 0;

    friend bool operator==(const two_words &, const two_words &) = default;
};

struct two_words_hash
{
    std::size_t operator()(const two_words & key) const noexcept
    {
        std::uint64_t h = key.first * 0x9e3779b97f4a7c15u;
        h = (h ^ (h >> 32)) + key.second;
        h *= 0xbf58476d1ce4e5b9u;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// How many words the keys of `columns` take for rows [first, first + count):
// 0 when a column is null, short or of variable width, or the values take
// more than two words.
std::size_t key_words(const partition_columns & columns, std::uint64_t first, std::uint64_t count)
{
    std::size_t words = 0;
    for (const auto & column : columns) {
        const std::size_t taken = std::visit(
            [&](const auto * values) -> std::size_t {
                using T = typename std::remove_cvref_t<decltype(*values)>::value_type;
                if (values == nullptr || values->size() < first + count) return 0;
                if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>)
                    return 1;
                else if constexpr (std::is_same_v<T, yvo::timespec>)
                    return 2;
                else
                    return 0;
            },
            column);
        if (taken == 0) return 0;
        words += taken;
    }
    return words <= 2 ? words : 0;
}

std::uint64_t word_of(double value) noexcept
{
    return std::bit_cast<std::uint64_t>(value);
}

std::uint64_t word_of(std::int64_t value) noexcept
{
    return static_cast<std::uint64_t>(value);
}

// The words of rows [first, first + count), column by column (the columns
// take as many words as Word holds).
template <typename Word>
scratch<Word> packed_keys(const partition_columns & columns, std::uint64_t first, std::uint64_t count)
{
    scratch<Word> packed(count);
    bool second = false;
    for (const auto & column : columns)
        std::visit(
            [&](const auto * values) {
                using T = typename std::remove_cvref_t<decltype(*values)>::value_type;
                const T * from = values->data() + first;
                if constexpr (std::is_same_v<T, yvo::timespec>) {
                    if constexpr (std::is_same_v<Word, two_words>)
                        for (std::uint64_t k = 0; k < count; ++k)
                            packed[k] = {static_cast<std::uint64_t>(from[k].tv_sec),
                                         static_cast<std::uint64_t>(from[k].tv_nsec)};
                } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>) {
                    if constexpr (std::is_same_v<Word, two_words>) {
                        for (std::uint64_t k = 0; k < count; ++k)
                            (second ? packed[k].second : packed[k].first) = word_of(from[k]);
                        second = true;
                    } else {
                        for (std::uint64_t k = 0; k < count; ++k)
                            packed[k] = word_of(from[k]);
                    }
                }
            },
            column);
    return packed;
}

// Groups rows [first, first + count) by their words (`word_at(k)` those of
// row first + k), a run of equal keys looked up once, and writes the bytes of
// each distinct key once.
template <typename Hash, typename WordAt>
boost::system::error_code group_fixed_keys(row_groups<std::uint32_t> & groups, memory_arena & arena,
                                           const partition_columns & columns, std::uint64_t first,
                                           std::uint64_t count, WordAt word_at)
{
    using word = decltype(word_at(std::uint64_t{0}));
    boost::unordered_flat_map<word, std::uint32_t, Hash> group_of;
    groups.of_row.resize(count);
    std::uint32_t * const of_row = groups.of_row.data();
    std::uint32_t group = 0;
    word previous{};
    for (std::uint64_t k = 0; k < count; ++k) {
        const word current = word_at(k);
        if (k == 0 || !(current == previous)) {
            previous = current;
            const auto [at, fresh] =
                group_of.try_emplace(current, static_cast<std::uint32_t>(groups.keys.size()));
            group = at->second;
            if (fresh) {
                values_tuple key;
                if (const auto failed = set_from_columns(key, arena, columns, first + k)) return failed;
                groups.keys.push_back(key);
                groups.sizes.push_back(0);
            }
        }
        of_row[k] = group;
        ++groups.sizes[group];
    }
    return {};
}

// The same for keys of one or two words.
boost::system::error_code group_fixed_keys(row_groups<std::uint32_t> & groups, memory_arena & arena,
                                           const partition_columns & columns, std::uint64_t first,
                                           std::uint64_t count, std::size_t words)
{
    if (words == 2) {
        const scratch<two_words> packed = packed_keys<two_words>(columns, first, count);
        return group_fixed_keys<two_words_hash>(groups, arena, columns, first, count,
                                                [&](std::uint64_t k) { return packed[k]; });
    }
    // One column of one word, read where it lies.
    return std::visit(
        [&](const auto * values) -> boost::system::error_code {
            using T = typename std::remove_cvref_t<decltype(*values)>::value_type;
            if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>) {
                const T * from = values->data() + first;
                return group_fixed_keys<boost::hash<std::uint64_t>>(
                    groups, arena, columns, first, count,
                    [from](std::uint64_t k) { return word_of(from[k]); });
            } else {
                return make_error_code(boost::system::errc::invalid_argument);
            }
        },
        columns.front());
}

} // namespace

void sort_keys_with_rows(key_vector & keys, row_vector & rows)
{
    // The rows are grouped by key in one hashing pass, each key's rows in
    // the order they come, and the groups laid out in the byte order of
    // their keys: a stable sort, so that a partition's rows stay in time
    // order (the specified sort of the pairs on the key alone is not stable,
    // and past 16 rows it mixed a partition's rows).
    const std::size_t n = keys.size();
    boost::unordered_flat_map<values_tuple, std::size_t, values_tuple_hasher> group_of;
    row_groups<std::size_t> groups;
    groups.of_row.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        groups.add_row(i, group_of.try_emplace(keys[i], groups.keys.size()).first->second, keys[i]);
    scratch<std::size_t> next = group_starts(groups);
    key_vector sorted_keys(n);
    row_vector sorted_rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t to = next[groups.of_row[i]]++;
        sorted_keys[to] = keys[i];
        sorted_rows[to] = rows[i];
    }
    keys = std::move(sorted_keys);
    rows = std::move(sorted_rows);
}

boost::system::error_code sorted_row_keys(key_vector & keys, row_vector & rows, memory_arena & arena,
                                          const partition_columns & columns, std::uint64_t first,
                                          std::uint64_t count)
{
    keys.clear();
    rows.clear();
    if (count == 0) return {};
    const std::size_t words =
        count <= std::numeric_limits<std::uint32_t>::max() ? key_words(columns, first, count) : 0;
    if (words == 0) {
        keys.resize(count);
        rows.resize(count);
        for (std::uint64_t k = 0; k < count; ++k) {
            if (const auto failed = set_from_columns(keys[k], arena, columns, first + k)) return failed;
            rows[k] = k;
        }
        sort_keys_with_rows(keys, rows);
        return {};
    }

    // At most 2^32 rows: their groups are numbered in 32 bits.
    row_groups<std::uint32_t> groups;
    if (const auto failed = group_fixed_keys(groups, arena, columns, first, count, words)) return failed;
    scratch<std::size_t> next = group_starts(groups);
    keys.resize(count);
    rows.resize(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::size_t g = groups.of_row[k];
        const std::size_t to = next[g]++;
        keys[to] = groups.keys[g];
        rows[to] = k;
    }
    return {};
}

} // namespace yvo::aggregation
