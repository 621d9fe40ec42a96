#include "node/answers/aggregation_rows.hpp"

#include "node/wire_bytes.hpp"
#include "time/row_time.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <optional>

namespace yvo::test_node {

namespace {

// The value of one row in the data point's wire form for the kind.
std::string point_value(aggregate_kind kind, column_cells & cells, const picked_row & row)
{
    switch (kind) {
    case aggregate_kind::doubles: return word(std::bit_cast<std::uint64_t>(cells.double_at(row)));
    case aggregate_kind::integers: return word(static_cast<std::uint64_t>(cells.integer_at(row)));
    case aggregate_kind::timestamps: {
        const auto stamp = cells.timestamp_at(row);
        return word(static_cast<std::uint64_t>(stamp.tv_sec)) + word(static_cast<std::uint64_t>(stamp.tv_nsec));
    }
    default: {
        const auto * bytes = cells.bytes_at(row);
        if (bytes == nullptr) return "\x04";
        return '\x80' + varint(bytes->size()) + std::string{*bytes};
    }
    }
}

// Orders two rows by the column's value, for min and max.
bool value_less(aggregate_kind kind, column_cells & cells, const picked_row & left, const picked_row & right)
{
    switch (kind) {
    case aggregate_kind::doubles: return cells.double_at(left) < cells.double_at(right);
    case aggregate_kind::integers: return cells.integer_at(left) < cells.integer_at(right);
    default: return cells.timestamp_at(left) < cells.timestamp_at(right);
    }
}

} // namespace

std::string column_partial_result(aggregate_kind kind, aggregation_type type, column_cells & cells,
                                  const std::vector<picked_row> & rows)
{
    if (rows.empty()) return std::string{'\0'};
    if (type == aggregation_type::count) return '\x01' + varint(rows.size());
    if (type == aggregation_type::sum && kind == aggregate_kind::doubles) {
        double sum = 0;
        for (const auto & row : rows) sum += cells.double_at(row);
        return '\x0A' + varint(rows.size()) + word(std::bit_cast<std::uint64_t>(sum));
    }
    if (type == aggregation_type::sum && kind == aggregate_kind::integers) {
        std::uint64_t sum = 0;
        double approximate = 0;
        for (const auto & row : rows) {
            sum += static_cast<std::uint64_t>(cells.integer_at(row));
            approximate += static_cast<double>(cells.integer_at(row));
        }
        return '\x0B' + varint(rows.size()) + word(std::bit_cast<std::uint64_t>(approximate)) + word(sum);
    }
    const bool extreme = type == aggregation_type::min || type == aggregation_type::max;
    if (type != aggregation_type::first && type != aggregation_type::last && !(extreme && kind != aggregate_kind::bytes))
        return std::string{'\0'};
    const picked_row * picked = type == aggregation_type::last ? &rows.back() : &rows.front();
    if (extreme) {
        for (const auto & row : rows)
            if (type == aggregation_type::min ? value_less(kind, cells, row, *picked)
                                              : value_less(kind, cells, *picked, row))
                picked = &row;
    }
    static constexpr char alternative[] = {'\x03', '\x04', '\x05', '\x06'};
    const auto time = yvo::time::from_wide_ns(picked->time_ns);
    return alternative[static_cast<std::size_t>(kind)] + word(static_cast<std::uint64_t>(time.tv_sec)) +
           word(static_cast<std::uint64_t>(time.tv_nsec)) + word(rows.size()) + point_value(kind, cells, *picked);
}


namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;

aggregate_kind kind_of(kernel::column_type type)
{
    switch (type) {
    case kernel::column_type::double_: return aggregate_kind::doubles;
    case kernel::column_type::int64:
    case kernel::column_type::symbol: return aggregate_kind::integers;
    case kernel::column_type::timestamp: return aggregate_kind::timestamps;
    default: return aggregate_kind::bytes;
    }
}

std::string counted_text(const std::string & value) { return varint(value.size()) + value; }

std::string timespec_bytes(const yvo::timespec & time)
{
    return varint(static_cast<std::uint64_t>(time.tv_sec)) + varint(static_cast<std::uint64_t>(time.tv_nsec));
}

// The wire kind of the group values: 0 none, 1 byte string, 2 double,
// 3 int64, 4 timestamp, 5 values tuple.
std::uint8_t key_kind_of(const row_aggregation & request)
{
    if (request.key_columns.empty()) return 0;
    if (request.key_columns.size() > 1) return 5;
    switch (kind_of(request.key_columns.front().second)) {
    case aggregate_kind::bytes: return 1;
    case aggregate_kind::doubles: return 2;
    case aggregate_kind::integers: return 3;
    default: return 4;
    }
}

// One key column's value of a row: alone, in the kind's wire form; in a
// tuple, tagged.
std::string key_value(aggregate_kind kind, column_cells & cells, const picked_row & row, bool tagged)
{
    switch (kind) {
    case aggregate_kind::doubles:
        return (tagged ? "\x03" : "") + word(std::bit_cast<std::uint64_t>(cells.double_at(row)));
    case aggregate_kind::integers: return (tagged ? "\x02" : "") + word(static_cast<std::uint64_t>(cells.integer_at(row)));
    case aggregate_kind::timestamps: {
        const auto stamp = cells.timestamp_at(row);
        if (!tagged) return timespec_bytes(stamp);
        return "\x05" + word(static_cast<std::uint64_t>(stamp.tv_sec)) + word(static_cast<std::uint64_t>(stamp.tv_nsec));
    }
    default: {
        const auto * bytes = cells.bytes_at(row);
        const std::string value = bytes == nullptr ? std::string{} : std::string{*bytes};
        if (!tagged) return counted_text(value);
        std::string out{"\x04"};
        const auto length = static_cast<std::uint32_t>(value.size());
        out.append(reinterpret_cast<const char *>(&length), sizeof length);
        return out + value;
    }
    }
}

std::string group_value(const row_aggregation & request, std::vector<column_cells> & keys, const picked_row & row)
{
    if (request.key_columns.empty()) return {};
    if (request.key_columns.size() == 1) return key_value(kind_of(request.key_columns.front().second), keys.front(), row, false);
    std::string values;
    for (std::size_t i = 0; i < keys.size(); ++i) values += key_value(kind_of(request.key_columns[i].second), keys[i], row, true);
    const auto length = static_cast<std::uint32_t>(values.size() + 5);
    std::string tuple(reinterpret_cast<const char *>(&length), sizeof length);
    tuple += static_cast<char>(keys.size());
    return tuple + values;
}

// A fixed-width bucket grid through the origin; calendar steps count their
// days as 30 a month and 365 a year, which the tests never ask for.
std::int64_t bucket_width_ns(const time::duration & step)
{
    const std::int64_t days = step.years * 365 + step.months * 30 + step.days;
    return (days * 86'400 + step.seconds) * ns_per_second + step.nanoseconds;
}

std::int64_t bucket_start_ns(std::int64_t time_ns, std::int64_t origin, std::int64_t width)
{
    std::int64_t steps = (time_ns - origin) / width;
    if ((time_ns - origin) % width < 0) --steps;
    return origin + steps * width;
}

// The partial result of "$timestamp": counts and the row times themselves.
std::string timestamp_partial_result(aggregation_type type, const std::vector<picked_row> & rows)
{
    if (rows.empty()) return std::string{'\0'};
    if (type == aggregation_type::count) return '\x01' + varint(rows.size());
    if (type != aggregation_type::first && type != aggregation_type::last && type != aggregation_type::min &&
        type != aggregation_type::max)
        return std::string{'\0'};
    const auto [earliest, latest] = std::ranges::minmax_element(rows, {}, &picked_row::time_ns);
    const bool late = type == aggregation_type::last || type == aggregation_type::max;
    const auto time = yvo::time::from_wide_ns(late ? latest->time_ns : earliest->time_ns);
    const std::string stamp = word(static_cast<std::uint64_t>(time.tv_sec)) + word(static_cast<std::uint64_t>(time.tv_nsec));
    return '\x06' + stamp + word(rows.size()) + stamp;
}

} // namespace

std::string aggregate_stored_rows(answer_context & context, const row_aggregation & request)
{
    const auto names = column_names(context.data.tables, request.table);
    const auto name_of = [&](std::uint64_t index) {
        if (!names) return std::string_view{};
        const auto found = names->find(index);
        return found == names->end() ? std::string_view{} : std::string_view{found->second};
    };
    // Entries by (bucket start in ns, group value bytes).
    using group = std::pair<std::int64_t, std::string>;
    std::map<group, std::vector<picked_row>> groups;
    std::uint64_t scanned = 0;
    const std::int64_t width = request.bucket.is_zero() ? 0 : bucket_width_ns(request.bucket);
    std::string content;
    context.data.pushes.at(context.node).read(request.table, [&](std::span<const stored_shard * const> stored) {
        if (request.shard_size <= 0) return;
        std::vector<column_cells> keys;
        for (const auto & [index, type] : request.key_columns) keys.emplace_back(name_of(index));
        for (auto & [shard_start, rows] : rows_by_shard(stored, request.intervals, request.shard_size))
            for (const auto & row : rows) {
                ++scanned;
                const std::int64_t at = width > 0 ? bucket_start_ns(row.time_ns, request.origin, width)
                                                  : shard_start * 1'000'000;
                groups[{at, group_value(request, keys, row)}].push_back(row);
            }

        const std::uint8_t key_kind = key_kind_of(request);
        content = varint(scanned) + varint(request.functions.size());
        for (const auto & [function, column] : request.functions) {
            content += static_cast<char>(function.aggregation);
            content += counted_text(function.column.qualifier) + counted_text(function.column.name) + varint(0);
            content += static_cast<char>(key_kind);
            content += varint(groups.size());
            const bool over_time = function.column.name == "$timestamp";
            column_cells cells{over_time ? std::string_view{} : name_of(column.index)};
            for (const auto & [key, rows] : groups) {
                content += timespec_bytes(yvo::time::from_wide_ns(key.first)) + key.second;
                content += over_time ? timestamp_partial_result(function.aggregation, rows)
                                     : column_partial_result(kind_of(column.type), function.aggregation, cells, rows);
            }
        }
    });
    if (content.empty()) content = varint(0) + varint(0);
    return content;
}

} // namespace yvo::test_node
