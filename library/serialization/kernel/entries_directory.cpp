#include "serialization/kernel/entries_directory.hpp"

#include "util/bucket_names.hpp"

#include <fmt/format.h>
#include <xxhash.h>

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

} // namespace yvo::kernel
