#include "node/engine/group_key.hpp"

#include "node/wire_bytes.hpp"

#include <bit>
#include <limits>

namespace yvo::test_node {

namespace {

enum class group_value_kind : std::uint8_t
{
    bytes = 1,
    doubles = 2,
    integers = 3,
    timestamps = 4,
};

group_value_kind group_value_kind_of(kernel::column_type type)
{
    switch (type) {
    case kernel::column_type::double_:
        return group_value_kind::doubles;
    case kernel::column_type::int64:
    case kernel::column_type::symbol:
        return group_value_kind::integers;
    case kernel::column_type::timestamp:
        return group_value_kind::timestamps;
    default:
        return group_value_kind::bytes;
    }
}

std::string little_endian_u32(std::uint32_t value)
{
    return std::string{reinterpret_cast<const char *>(&value), sizeof value};
}

// One key value; alone in the kind's wire form, in a tuple tagged.
std::string group_value_bytes(group_value_kind kind, const cell_value & cell, bool tagged)
{
    switch (kind) {
    case group_value_kind::doubles: {
        double value = std::numeric_limits<double>::quiet_NaN();
        if (const auto * real = std::get_if<double>(&cell)) value = *real;
        if (const auto * integer = std::get_if<std::int64_t>(&cell)) value = static_cast<double>(*integer);
        // -0.0 is 0.0 as every comparison reads it: a cluster's reply map
        // holds one key for both (and the client would keep one of two).
        if (value == 0) value = 0.0;
        return (tagged ? "\x03" : "") + word(std::bit_cast<std::uint64_t>(value));
    }
    case group_value_kind::integers: {
        std::int64_t value = std::numeric_limits<std::int64_t>::min();
        if (const auto * integer = std::get_if<std::int64_t>(&cell)) value = *integer;
        return (tagged ? "\x02" : "") + word(static_cast<std::uint64_t>(value));
    }
    case group_value_kind::timestamps: {
        yvo::timespec value = yvo::timespec::null();
        if (const auto * time = std::get_if<yvo::timespec>(&cell)) value = *time;
        if (!tagged)
            return varint(static_cast<std::uint64_t>(value.tv_sec)) +
                   varint(static_cast<std::uint64_t>(value.tv_nsec));
        return "\x05" + word(static_cast<std::uint64_t>(value.tv_sec)) +
               word(static_cast<std::uint64_t>(value.tv_nsec));
    }
    default: {
        std::string value;
        if (const auto * text = std::get_if<std::string_view>(&cell)) value = *text;
        if (!tagged) return varint(value.size()) + value;
        return "\x04" + little_endian_u32(static_cast<std::uint32_t>(value.size())) + value;
    }
    }
}

} // namespace

std::uint8_t group_key_kind(const std::vector<key_column> & keys) noexcept
{
    if (keys.empty()) return 0;
    if (keys.size() > 1) return 5;
    return static_cast<std::uint8_t>(group_value_kind_of(keys.front().type));
}

std::string group_key_bytes(const std::vector<key_column> & keys,
                            const std::vector<const stored_column *> & columns, std::size_t row)
{
    if (keys.empty()) return {};
    if (keys.size() == 1)
        return group_value_bytes(group_value_kind_of(keys.front().type), stored_cell(columns.front(), row),
                                 false);
    std::string values;
    for (std::size_t i = 0; i < keys.size(); ++i)
        values += group_value_bytes(group_value_kind_of(keys[i].type), stored_cell(columns[i], row), true);
    // Total length (these four bytes and the count included), value count, values.
    return little_endian_u32(static_cast<std::uint32_t>(values.size() + 5)) + static_cast<char>(keys.size()) +
           values;
}

} // namespace yvo::test_node
