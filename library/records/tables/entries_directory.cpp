#include "records/tables/entries_directory.hpp"

#include "records/entries/bucket_names.hpp"

#include <fmt/format.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace yvo::kernel {
namespace {

std::string_view text_of(const yvo::buffer & name) noexcept
{
    return name.view().no_terminal_null().as_string_view();
}

yvo::buffer terminated(std::string_view text)
{
    yvo::buffer out{text.size() + 1};
    if (!text.empty()) std::memcpy(out.data(), text.data(), text.size());
    out.data()[text.size()] = 0;
    return out;
}

// The column's bucket entry; empty when the directory is no bucket. A name
// from storage that only looks like a bucket name, with its index cut short,
// counts as no bucket rather than failing the decode.
std::string column_bucket_alias(std::string_view directory, std::string_view part)
{
    try {
        return compute_ts_bucket_column_alias(directory, part);
    } catch (const std::out_of_range &) {
        return {};
    }
}

yvo::buffer part_alias(const yvo::buffer & directory, const yvo::buffer & part)
{
    std::string alias = column_bucket_alias(text_of(directory), text_of(part));
    if (alias.empty()) alias = fmt::format("{}.dic.{}", text_of(directory), text_of(part));
    return terminated(alias);
}

} // namespace

std::size_t buffer_hash::operator()(const yvo::buffer & name) const noexcept
{
    return static_cast<std::size_t>(XXH3_64bits(name.data(), name.size()));
}

void entries_directory::emplace_back(const yvo::buffer & part_name, underlying_data_type type,
                                     std::uint64_t info_a, std::uint64_t info_b, std::uint32_t info_c)
{
    // Names that come in ascending order are appended after one comparison.
    auto place = entries.end();
    if (!entries.empty() && !buffer_less{}(std::prev(place)->first, part_name)) {
        place = entries.lower_bound(part_name);
        if (place != entries.end() && !buffer_less{}(part_name, place->first)) return;
    }
    entry_info info{part_alias(name, part_name), type, info_a, info_b, info_c};
    entries.emplace_hint(place, yvo::buffer{part_name.view()}, std::move(info));
}

entries_directory::entry_info entries_directory::describe(const yvo::buffer & part_name,
                                                          underlying_data_type type, std::uint64_t info_a,
                                                          std::uint64_t info_b, std::uint32_t info_c) const
{
    return entry_info{part_alias(name, part_name), type, info_a, info_b, info_c};
}

void entries_directory::add_all(record_list && records)
{
    if (records.empty()) return;
    // Those already present come first, so the stable sort keeps them ahead
    // of any repeat of their names.
    auto sequence = entries.extract_sequence();
    sequence.reserve(sequence.size() + records.size());
    for (auto & [part_name, info] : records)
        sequence.emplace_back(std::move(part_name), std::move(info));
    records.clear();
    const auto less = [](const auto & left, const auto & right) {
        return buffer_less{}(left.first, right.first);
    };
    std::stable_sort(sequence.begin(), sequence.end(), less);
    const auto end = std::unique(sequence.begin(), sequence.end(), [](const auto & left, const auto & right) {
        return buffer_equal{}(left.first, right.first);
    });
    sequence.erase(end, sequence.end());
    entries.adopt_sequence(boost::container::ordered_unique_range, std::move(sequence));
}

} // namespace yvo::kernel
