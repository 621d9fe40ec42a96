#include "node/engine/group_key.hpp"

#include "node/stores/stored_columns.hpp"
#include "node/wire_bytes.hpp"

#include <bit>
#include <cstring>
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

void append_little_endian_u32(std::string & out, std::uint32_t value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// One key value; alone in the kind's wire form, in a tuple tagged.
void append_group_value(group_value_kind kind, const cell_value & cell, bool tagged, std::string & out)
{
    switch (kind) {
    case group_value_kind::doubles: {
        double value = std::numeric_limits<double>::quiet_NaN();
        if (const auto * real = std::get_if<double>(&cell)) value = *real;
        if (const auto * integer = std::get_if<std::int64_t>(&cell)) value = static_cast<double>(*integer);
        // -0.0 is 0.0 as every comparison reads it: a cluster's reply map
        // holds one key for both (and the client would keep one of two).
        if (value == 0) value = 0.0;
        if (tagged) out += '\x03';
        append_word(out, std::bit_cast<std::uint64_t>(value));
        return;
    }
    case group_value_kind::integers: {
        std::int64_t value = std::numeric_limits<std::int64_t>::min();
        if (const auto * integer = std::get_if<std::int64_t>(&cell)) value = *integer;
        if (tagged) out += '\x02';
        append_word(out, static_cast<std::uint64_t>(value));
        return;
    }
    case group_value_kind::timestamps: {
        yvo::timespec value = yvo::timespec::null();
        if (const auto * time = std::get_if<yvo::timespec>(&cell)) value = *time;
        if (!tagged) {
            append_varint(out, static_cast<std::uint64_t>(value.tv_sec));
            append_varint(out, static_cast<std::uint64_t>(value.tv_nsec));
            return;
        }
        out += '\x05';
        append_word(out, static_cast<std::uint64_t>(value.tv_sec));
        append_word(out, static_cast<std::uint64_t>(value.tv_nsec));
        return;
    }
    default: {
        std::string_view value;
        if (const auto * text = std::get_if<std::string_view>(&cell)) value = *text;
        if (tagged) {
            out += '\x04';
            append_little_endian_u32(out, static_cast<std::uint32_t>(value.size()));
        } else {
            append_varint(out, value.size());
        }
        out += value;
        return;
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

void append_group_key_bytes(const std::vector<key_column> & keys,
                            const std::vector<const stored_column *> & columns, std::size_t row,
                            std::string & out)
{
    if (keys.empty()) return;
    if (keys.size() == 1) {
        const group_value_kind kind = group_value_kind_of(keys.front().type);
        const stored_column * column = columns.front();
        // The commonest key, a text, read where it is stored rather than
        // made a cell first: every row of a grouping makes its key.
        if (kind == group_value_kind::bytes &&
            (column == nullptr || column->kind == protocol::ts::column_kind::buffer)) {
            const std::string_view value =
                is_null_cell(column, row) ? std::string_view{} : column->bytes_at(row);
            append_varint(out, value.size());
            out += value;
            return;
        }
        append_group_value(kind, stored_cell(column, row), false, out);
        return;
    }
    // Total length (these four bytes and the count included), value count, values.
    const std::size_t start = out.size();
    append_little_endian_u32(out, 0);
    out += static_cast<char>(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        append_group_value(group_value_kind_of(keys[i].type), stored_cell(columns[i], row), true, out);
    const auto total = static_cast<std::uint32_t>(out.size() - start);
    std::memcpy(out.data() + start, &total, sizeof total);
}

std::string group_key_bytes(const std::vector<key_column> & keys,
                            const std::vector<const stored_column *> & columns, std::size_t row)
{
    std::string out;
    append_group_key_bytes(keys, columns, row, out);
    return out;
}

} // namespace yvo::test_node
