#include "serialization/kernel/entries_directory_codec.hpp"

#include "serialization/buffer_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <algorithm>
#include <cstdint>

namespace yvo::serialization {
namespace {

using boost::system::error_code;

// The fewest bytes of a record (empty name, type, three one-byte numbers but
// the 8-byte one) and of a pair (two empty names).
constexpr std::size_t record_wire_size = 12;
constexpr std::size_t pair_wire_size = 2;

// The counts are not refused, but room is reserved for no more entries than
// the bytes left can hold: a damaged count fails on the bytes, not on memory.
std::size_t bounded(std::uint64_t count, std::size_t bytes_left, std::size_t entry_size) noexcept
{
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_left / entry_size));
}

error_code decode_record(read_view & input, kernel::entries_directory & directory,
                         kernel::entries_directory::record_list & records)
{
    yvo::buffer part_name;
    if (auto ec = codec<yvo::buffer>::decode(input, part_name)) return ec;
    std::uint8_t type = 0;
    std::uint64_t info_a = 0;
    std::uint64_t info_b = 0;
    std::uint32_t info_c = 0;
    if (auto ec = codec<std::uint8_t>::decode(input, type)) return ec;
    if (auto ec = codec<std::uint64_t>::decode(input, info_a)) return ec;
    if (auto ec = detail::static_int_codec<std::uint64_t>::decode(input, info_b)) return ec;
    if (auto ec = codec<std::uint32_t>::decode(input, info_c)) return ec;
    auto info = directory.describe(part_name, static_cast<kernel::underlying_data_type>(type), info_a, info_b,
                                   info_c);
    records.emplace_back(std::move(part_name), std::move(info));
    return {};
}

error_code decode_pair(read_view & input, kernel::entries_directory & directory)
{
    yvo::buffer key;
    yvo::buffer value;
    if (auto ec = codec<yvo::buffer>::decode(input, key)) return ec;
    if (auto ec = codec<yvo::buffer>::decode(input, value)) return ec;
    directory.name_map.try_emplace(std::move(key), std::move(value));
    return {};
}

} // namespace

error_code codec<kernel::entries_directory>::decode(read_view & input, kernel::entries_directory & directory)
{
    std::uint64_t records = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, records)) return ec;
    if (auto ec = codec<yvo::buffer>::decode(input, directory.name)) return ec;
    // Records come in any order: collected, then sorted once (a sorted insert
    // per record is quadratic in a long directory).
    kernel::entries_directory::record_list read;
    read.reserve(bounded(records, input.size(), record_wire_size));
    for (std::uint64_t i = 0; i < records; ++i) {
        if (auto ec = decode_record(input, directory, read)) {
            directory.add_all(std::move(read));
            return ec;
        }
    }
    directory.add_all(std::move(read));
    std::uint64_t pairs = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, pairs)) return ec;
    directory.name_map.reserve(
        std::max(bounded(pairs, input.size(), pair_wire_size), directory.name_map.size()));
    for (std::uint64_t i = 0; i < pairs; ++i) {
        if (auto ec = decode_pair(input, directory)) return ec;
    }
    return {};
}

} // namespace yvo::serialization
