#include "records/tables/time_vector_tracker.hpp"
#include "time/ascii_digit.hpp"

#include <fmt/format.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace yvo::kernel {
namespace {

yvo::buffer copy_of(const yvo::buffer & name)
{
    return yvo::buffer{name.view()};
}

yvo::buffer named(std::string_view text)
{
    return yvo::buffer{slice{text}};
}

int compare_names(const yvo::buffer & a, const yvo::buffer & b) noexcept
{
    const std::size_t common = std::min(a.size(), b.size());
    if (common != 0) {
        const int order = std::memcmp(a.data(), b.data(), common);
        if (order != 0) return order;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

const yvo::buffer & empty_name()
{
    static const yvo::buffer empty;
    return empty;
}

} // namespace

std::size_t name_hash::operator()(const yvo::buffer & name) const noexcept
{
    return static_cast<std::size_t>(XXH3_64bits(name.data(), name.size()));
}

const yvo::buffer & time_vector_tracker::get_time_vector(ts_column_index column) const noexcept
{
    if (is_fixed_time_vector()) return get_directory_time_vector();
    const auto found = columns.find(column);
    return found == columns.end() ? empty_name() : found->second.time_vector;
}

void time_vector_tracker::increase_ref_count(const yvo::buffer & name, std::uint64_t key)
{
    if (const auto found = ref_counts.find(name); found != ref_counts.end()) {
        ++found->second;
        return;
    }
    const auto at = std::upper_bound(index.begin(), index.end(), key,
                                     [](std::uint64_t k, const auto & entry) { return k < entry.first; });
    index.insert(at, std::pair{key, copy_of(name)});
    try {
        ref_counts.emplace(copy_of(name), 1);
    } catch (...) {
        // Keeps the index and the counts in step.
        index.erase(std::find_if(index.begin(), index.end(), [&](const auto & entry) {
            return entry.first == key && name_equal{}(entry.second, name);
        }));
        throw;
    }
}

bool time_vector_tracker::decrease_ref_count(const yvo::buffer & name, std::uint64_t key)
{
    const auto found = ref_counts.find(name);
    if (found == ref_counts.end()) return false;
    if (--found->second != 0) return false;
    ref_counts.erase(found);
    const auto [first, last] =
        std::equal_range(index.begin(), index.end(), key, [](const auto & a, const auto & b) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(a)>, std::uint64_t>)
                return a < b.first;
            else
                return a.first < b;
        });
    const auto match =
        std::find_if(first, last, [&](const auto & entry) { return name_equal{}(entry.second, name); });
    if (match != last) index.erase(match);
    return true;
}

std::uint64_t time_vector_tracker::get_ref_count(const yvo::buffer & name) const noexcept
{
    const auto found = ref_counts.find(name);
    return found == ref_counts.end() ? 0 : found->second;
}

yvo::buffer time_vector_tracker::set_time_vector(ts_column_index column, const yvo::buffer & name,
                                                 std::uint64_t key)
{
    const auto found = columns.find(column);
    if (found == columns.end()) {
        columns.emplace(column, time_vector_info{copy_of(name), key});
        increase_ref_count(name, key);
        return {};
    }
    auto & info = found->second;
    if (name_equal{}(info.time_vector, name) && info.key == key) return {};
    yvo::buffer released;
    if (decrease_ref_count(info.time_vector, info.key)) released = copy_of(info.time_vector);
    info.time_vector = copy_of(name);
    info.key = key;
    increase_ref_count(name, key);
    return released;
}

yvo::buffer time_vector_tracker::erase_column(ts_column_index column)
{
    const auto found = columns.find(column);
    if (found == columns.end()) return {};
    yvo::buffer released;
    if (decrease_ref_count(found->second.time_vector, found->second.key))
        released = copy_of(found->second.time_vector);
    columns.erase(found);
    return released;
}

std::vector<yvo::buffer> time_vector_tracker::get_potential_time_vectors(std::uint64_t key) const
{
    std::vector<yvo::buffer> names;
    names.reserve(index.size());
    for (const auto & [k, name] : index) {
        if (k != key) continue;
        const auto at = std::lower_bound(
            names.begin(), names.end(), name,
            [](const yvo::buffer & a, const yvo::buffer & b) { return compare_names(a, b) < 0; });
        if (at != names.end() && compare_names(*at, name) == 0) continue;
        names.insert(at, copy_of(name));
    }
    return names;
}

void time_vector_tracker::reserve(std::uint64_t n)
{
    columns.reserve(static_cast<std::size_t>(n));
    ref_counts.reserve(static_cast<std::size_t>(n));
    if (index.capacity() < n) index.reserve(static_cast<std::size_t>(n));
}

std::uint64_t time_vector_tracker::data_size() const noexcept
{
    return 140 + 22 * (ref_counts.size() + columns.size()) + 30 * index.capacity();
}

const yvo::buffer & get_directory_time_vector()
{
    static const yvo::buffer name = named(std::string_view{"time_vector\0", 12});
    return name;
}

const yvo::buffer & get_time_vector_tracker()
{
    static const yvo::buffer name = named(std::string_view{"time_master\0", 12});
    return name;
}

yvo::buffer generate_time_vector_column_name(unsigned first_number, ts_column_index column,
                                             unsigned second_number)
{
    const auto text = fmt::format("tv{}.{}.{}", column, second_number, first_number);
    return named(text);
}

bool is_legacy_time_vector_alias(const yvo::buffer & name) noexcept
{
    std::string_view text = name.view().as_string_view();
    if (text.empty()) return false;
    if (text.back() == '\0') text.remove_suffix(1);
    if (text.size() < 2 || text.substr(0, 2) != "tv") return false;
    text.remove_prefix(2);
    // digits+ '.' digits* '.' digits+
    const auto digits = [&text]() {
        std::size_t n = 0;
        while (n < text.size() && util::is_digit(text[n]))
            ++n;
        text.remove_prefix(n);
        return n;
    };
    const auto dot = [&text]() {
        if (text.empty() || text.front() != '.') return false;
        text.remove_prefix(1);
        return true;
    };
    if (digits() == 0 || !dot()) return false;
    digits();
    if (!dot() || digits() == 0) return false;
    return text.empty();
}

std::uint64_t time_vector_fingerprint(const std::vector<std::chrono::nanoseconds> & offsets) noexcept
{
    return XXH64(offsets.data(), offsets.size() * sizeof(std::int64_t), offsets.size());
}

} // namespace yvo::kernel
