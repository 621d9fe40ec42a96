#include "node/stores/stored_columns.hpp"

#include "node/wire_bytes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::test_node {

namespace {

using protocol::ts::column_kind;

std::size_t words_a_row(column_kind kind)
{
    return kind == column_kind::timespec ? 2 : 1;
}

std::size_t values_of(const protocol::ts::decoded_column & column)
{
    switch (column.kind) {
    case column_kind::buffer:
        return column.buffers.size();
    case column_kind::timespec:
        return column.words.size() / 2;
    default:
        return column.words.size();
    }
}

void append_absent(stored_column & column, std::size_t rows)
{
    if (column.kind == column_kind::buffer)
        column.spans.resize(column.spans.size() + rows, {0, 0});
    else
        column.words.resize(column.words.size() + rows * words_a_row(column.kind), 0);
    column.present.resize(column.present.size() + rows, 0);
}

// The column `name` of `shard` ready to take cells of `kind`: made, or made
// again when its kind changed, with its rows so far absent.
stored_column & column_for(stored_shard & shard, const std::string & name, column_kind kind, std::size_t rows)
{
    auto [at, made] = shard.columns.try_emplace(name);
    auto & column = at->second;
    if (made || column.present.size() != rows || column.kind != kind) {
        column = stored_column{kind, {}, {}, {}, {}};
        append_absent(column, rows);
        shard.layout.changed();
    }
    return column;
}

void copy_cell(stored_column & into, std::size_t at, const stored_column & from, std::size_t row)
{
    into.present[at] = from.present[row];
    if (into.kind == column_kind::buffer) {
        const auto value = from.bytes_at(row);
        into.spans[at] = {into.bytes.size(), value.size()};
        into.bytes.append(value);
        return;
    }
    const auto width = words_a_row(into.kind);
    std::copy_n(from.words.begin() + static_cast<std::ptrdiff_t>(row * width), width,
                into.words.begin() + static_cast<std::ptrdiff_t>(at * width));
}

// Columns of `from` that `into` lacks (or holds as another kind), made
// with `into`'s rows absent.
void prepare_columns(stored_shard & into, const stored_shard & from)
{
    for (const auto & [name, column] : from.columns)
        column_for(into, name, column.kind, into.size());
}

void put_part(std::string & key, std::string_view bytes, bool number)
{
    // Numbers are tagged apart from byte strings of the same length, as their
    // texts never equal a string's here.
    const std::uint64_t length = bytes.size() | (number ? std::uint64_t{1} << 63 : 0);
    key.append(reinterpret_cast<const char *>(&length), sizeof length);
    key.append(bytes);
}

// Cells a comparison finds equal share their part: every NULL of a column
// is the one NULL (the part of an empty text), and -0.0 is 0.0.
void put_cell(std::string & key, const stored_column * column, std::size_t row)
{
    if (is_null_cell(column, row)) return put_part(key, {}, false);
    if (column->kind == column_kind::buffer) return put_part(key, column->bytes_at(row), false);
    const auto width = words_a_row(column->kind);
    std::int64_t words[2] = {column->words[row * width], width == 2 ? column->words[row * width + 1] : 0};
    if (column->kind == column_kind::double_ && std::bit_cast<double>(words[0]) == 0.0) words[0] = 0;
    put_part(key, {reinterpret_cast<const char *>(words), width * 8}, true);
}

void put_time(std::string & key, std::int64_t time_ns)
{
    put_part(key, {reinterpret_cast<const char *>(&time_ns), sizeof time_ns}, true);
}

// The first `count` values as bytes and spans. Decoded values follow one
// another in the payload, each after its length prefix: those bytes are then
// copied as one block, prefixes included (the spans skip them), from the
// first value's shortest prefix on, so that a read can send them as they lie;
// values that lie elsewhere are copied one by one.
void store_values(const std::vector<std::string_view> & values, std::size_t count, stored_column & column,
                  spare_room & room)
{
    column.spans = room.spans(count);
    column.spans.reserve(count);
    constexpr std::uintptr_t widest_prefix = 10;
    const auto prefix = [](std::size_t size) {
        return static_cast<std::uintptr_t>(std::bit_width(size | 1) + 6) / 7;
    };
    const auto begin = count == 0
                           ? std::uintptr_t{0}
                           : reinterpret_cast<std::uintptr_t>(values[0].data()) - prefix(values[0].size());
    auto end = begin;
    for (std::size_t r = 0; r < count; ++r) {
        const auto at = reinterpret_cast<std::uintptr_t>(values[r].data());
        if (at <= end || at - end > widest_prefix) break;
        column.spans.emplace_back(at - begin, values[r].size());
        end = at + values[r].size();
    }
    if (column.spans.size() == count) {
        column.bytes = room.bytes(end - begin);
        if (count != 0) column.bytes.assign(values[0].data() - prefix(values[0].size()), end - begin);
        return;
    }
    column.spans.clear();
    std::size_t total = 0;
    for (std::size_t r = 0; r < count; ++r) {
        column.spans.emplace_back(total, values[r].size());
        total += values[r].size();
    }
    column.bytes = room.bytes(total);
    column.bytes.reserve(total);
    for (std::size_t r = 0; r < count; ++r)
        column.bytes.append(values[r]);
}

// A vector taken from the kept room may be far larger than the values it
// got: the room of an earlier, larger push. A shard that kept it would hold
// that room for as long as it lives (a one-row INSERT after a push of a
// million rows would keep megabytes), so it keeps an exact copy instead and
// the large one goes back to the room for the next push.
template <typename Vector> void fit(Vector & values, spare_room & room)
{
    constexpr std::size_t slack_bytes = 256;
    const std::size_t spare = (values.capacity() - values.size()) * sizeof(typename Vector::value_type);
    if (spare <= slack_bytes || values.capacity() - values.size() <= values.size() / 8) return;
    Vector exact(values.begin(), values.end());
    room.keep(std::move(values));
    values = std::move(exact);
}

void fit_shard(stored_shard & shard, spare_room & room)
{
    fit(shard.times, room);
    for (auto & [name, column] : shard.columns) {
        fit(column.words, room);
        fit(column.bytes, room);
        fit(column.spans, room);
        fit(column.present, room);
    }
}

} // namespace

bool shard_of_push(protocol::ts::decoded_batch_push & m, stored_shard & out, spare_room * room)
{
    if (m.columns.size() != m.column_data.size()) return false;
    std::size_t count = m.timestamps.size();
    for (const auto & column : m.column_data)
        count = std::max(count, values_of(column));
    for (const auto & column : m.column_data)
        if (values_of(column) < count) return false;
    spare_room fresh;
    auto & kept = room != nullptr ? *room : fresh;
    const bool timed = kernel::has_timestamp_index(m.table_info.flags);
    if (timed && m.timestamps.size() != count) return false;
    out.table = m.table;
    if (timed) {
        // The offsets become the times where they lie.
        out.times = std::move(m.timestamps);
        m.timestamps = kept.words(count);
        const auto base = static_cast<std::int64_t>(m.shard_start) * 1'000'000;
        for (auto & time : out.times)
            time += base;
    } else {
        out.times = kept.words(count);
        out.times.assign(count, 0);
    }
    for (std::size_t c = 0; c < m.columns.size(); ++c) {
        auto & source = m.column_data[c];
        auto [at, made] = out.columns.try_emplace(m.columns[c]);
        if (!made) continue;
        auto & column = at->second;
        column.kind = source.kind;
        column.present = kept.flags(count);
        column.present.assign(count, 1);
        if (source.kind == column_kind::buffer) {
            store_values(source.buffers, count, column, kept);
        } else {
            const auto words = count * words_a_row(source.kind);
            source.words.resize(words);
            column.words = std::move(source.words);
            source.words = kept.words(words);
        }
    }
    fit_shard(out, kept);
    out.times_changed_from(0);
    return true;
}

void keep_room(spare_room & room, stored_shard && shard)
{
    room.keep(std::move(shard.times));
    shard.times_changed_from(0);
    for (auto & [name, column] : shard.columns) {
        room.keep(std::move(column.words));
        room.keep(std::move(column.bytes));
        room.keep(std::move(column.spans));
        room.keep(std::move(column.present));
    }
}

void clear_keeping_room(protocol::ts::decoded_batch_push & m)
{
    auto timestamps = std::move(m.timestamps);
    auto columns = std::move(m.column_data);
    m = {};
    timestamps.clear();
    m.timestamps = std::move(timestamps);
    for (auto & column : columns) {
        column.kind = {};
        column.words.clear();
        column.buffers.clear();
    }
    m.column_data = std::move(columns);
}

void append_rows(stored_shard & into, const stored_shard & from)
{
    prepare_columns(into, from);
    const std::size_t added = from.size();
    const std::size_t before = into.size();
    into.times.insert(into.times.end(), from.times.begin(), from.times.end());
    into.times_changed_from(before);
    for (auto & [name, column] : into.columns) {
        const auto found = from.columns.find(name);
        if (found == from.columns.end()) {
            append_absent(column, added);
            continue;
        }
        const auto & source = found->second;
        column.present.insert(column.present.end(), source.present.begin(), source.present.end());
        if (column.kind != column_kind::buffer) {
            column.words.insert(column.words.end(), source.words.begin(), source.words.end());
            continue;
        }
        const auto base = column.bytes.size();
        column.bytes.append(source.bytes);
        for (const auto & [offset, size] : source.spans)
            column.spans.emplace_back(base + offset, size);
    }
}

void append_row(stored_shard & into, const stored_shard & from, std::size_t row)
{
    prepare_columns(into, from);
    into.times.push_back(from.times[row]);
    into.times_changed_from(into.size() - 1);
    for (auto & [name, column] : into.columns) {
        append_absent(column, 1);
        if (const auto found = from.columns.find(name); found != from.columns.end())
            copy_cell(column, into.size() - 1, found->second, row);
    }
}

void replace_row(stored_shard & into, std::size_t at, const stored_shard & from, std::size_t row)
{
    prepare_columns(into, from);
    into.times[at] = from.times[row];
    into.times_changed_from(at);
    for (auto & [name, column] : into.columns) {
        const auto found = from.columns.find(name);
        if (found != from.columns.end())
            copy_cell(column, at, found->second, row);
        else
            column.present[at] = 0;
    }
}

stored_shard shape_of(const stored_shard & shard)
{
    stored_shard shape;
    shape.table = shard.table;
    shape.start_ms = shard.start_ms;
    shape.committed_at = shard.committed_at;
    shape.removed_bytes = shard.removed_bytes;
    for (const auto & [name, column] : shard.columns)
        shape.columns[name].kind = column.kind;
    return shape;
}

void append_row_range(stored_shard & into, const stored_shard & from, std::size_t first, std::size_t count,
                      bool describe_times)
{
    const auto at = [](const auto & values, std::size_t row) {
        return values.begin() + static_cast<std::ptrdiff_t>(row);
    };
    const std::size_t before = into.size();
    into.times.insert(into.times.end(), at(from.times, first), at(from.times, first + count));
    if (describe_times) into.times_changed_from(before);
    for (auto & [name, column] : into.columns) {
        const auto found = from.columns.find(name);
        if (found == from.columns.end() || found->second.kind != column.kind) {
            append_absent(column, count);
            continue;
        }
        const auto & source = found->second;
        column.present.insert(column.present.end(), at(source.present, first),
                              at(source.present, first + count));
        if (column.kind != column_kind::buffer) {
            const auto width = words_a_row(column.kind);
            column.words.insert(column.words.end(), at(source.words, first * width),
                                at(source.words, (first + count) * width));
            continue;
        }
        for (std::size_t r = first; r < first + count; ++r) {
            const auto value = source.bytes_at(r);
            column.spans.emplace_back(column.bytes.size(), value.size());
            column.bytes.append(value);
        }
    }
}

std::vector<std::size_t> removed_rows(std::span<const std::uint8_t> kept)
{
    std::vector<std::size_t> rows;
    const auto * const begin = kept.data();
    const auto * const end = begin + kept.size();
    for (const auto * at = begin; at != end; ++at) {
        at = static_cast<const std::uint8_t *>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
        if (at == nullptr) break;
        rows.push_back(static_cast<std::size_t>(at - begin));
    }
    return rows;
}

void keep_rows(stored_shard & shard, const std::vector<std::uint8_t> & keep)
{
    remove_rows_at(shard, removed_rows(keep));
}

void remove_rows_at(stored_shard & shard, std::span<const std::size_t> gone)
{
    const std::size_t rows = shard.size();
    std::uint64_t row_width = sizeof(std::int64_t);
    for (const auto & [name, column] : shard.columns)
        row_width +=
            1 + (column.kind == column_kind::buffer ? sizeof(column.spans[0]) : 8 * words_a_row(column.kind));
    shard.removed_bytes += gone.size() * row_width;
    if (gone.empty()) return;
    // The rows before the first removed one stay where they are: a DELETE
    // of recent rows moves only the rows after them, and those move a run
    // of kept rows at a time (a removal of a few rows among millions moves
    // each column in a few block copies, not cell by cell).
    std::vector<std::pair<std::size_t, std::size_t>> kept_runs;
    for (std::size_t i = 0; i < gone.size(); ++i) {
        const auto end = i + 1 < gone.size() ? gone[i + 1] : rows;
        if (end != gone[i] + 1) kept_runs.emplace_back(gone[i] + 1, end - gone[i] - 1);
    }
    auto kept = [&](auto & values, std::size_t width) {
        std::size_t out = gone.front();
        for (const auto & [first, count] : kept_runs) {
            const auto from = values.begin() + static_cast<std::ptrdiff_t>(first * width);
            std::copy(from, from + static_cast<std::ptrdiff_t>(count * width),
                      values.begin() + static_cast<std::ptrdiff_t>(out * width));
            out += count;
        }
        values.resize(out * width);
    };
    kept(shard.times, 1);
    shard.times_removed(gone);
    for (auto & [name, column] : shard.columns) {
        kept(column.present, 1);
        if (column.kind == column_kind::buffer)
            kept(column.spans, 1);
        else
            kept(column.words, words_a_row(column.kind));
    }
}

std::string duplicate_key(const stored_shard & shard, std::size_t row,
                          const protocol::ts::decoded_batch_push & m)
{
    std::string key;
    if (m.where_duplicate.empty()) {
        put_time(key, shard.times[row]);
        for (const auto & [name, column] : shard.columns) {
            // A NULL cell is a cell the row lacks.
            if (is_null_cell(&column, row)) continue;
            put_part(key, name, false);
            put_cell(key, &column, row);
        }
        return key;
    }
    for (const auto index : m.where_duplicate) {
        if (index == static_cast<kernel::ts_column_index>(-1)) {
            put_time(key, shard.times[row]);
            continue;
        }
        const stored_column * column = nullptr;
        for (const auto & [name, info] : m.table_info.columns) {
            if (info.index != index) continue;
            if (const auto found = shard.columns.find(name); found != shard.columns.end())
                column = &found->second;
            break;
        }
        put_cell(key, column, row);
    }
    return key;
}

bool set_cell(stored_shard & shard, const std::string & name, column_kind kind, std::size_t row,
              const assigned_value & value)
{
    const auto found = shard.columns.find(name);
    if (found != shard.columns.end() && found->second.kind != kind) return false;
    const bool fits = std::visit(
        [&]<typename T>(const T &) {
            if constexpr (std::is_same_v<T, std::monostate>)
                return true;
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return kind == column_kind::int64;
            else if constexpr (std::is_same_v<T, double>)
                return kind == column_kind::double_;
            else if constexpr (std::is_same_v<T, yvo::timespec>)
                return kind == column_kind::timespec;
            else
                return kind == column_kind::buffer;
        },
        value);
    if (!fits) return false;
    auto & column = column_for(shard, name, kind, shard.size());
    column.present[row] = std::holds_alternative<std::monostate>(value) ? 0 : 1;
    if (const auto * integer = std::get_if<std::int64_t>(&value)) column.words[row] = *integer;
    if (const auto * floating = std::get_if<double>(&value))
        column.words[row] = std::bit_cast<std::int64_t>(*floating);
    if (const auto * stamp = std::get_if<yvo::timespec>(&value)) {
        column.words[2 * row] = stamp->tv_sec;
        column.words[2 * row + 1] = stamp->tv_nsec;
    }
    // The value before stays in `bytes`, unreferenced, until a trim.
    if (const auto * bytes = std::get_if<std::string>(&value)) {
        column.spans[row] = {column.bytes.size(), bytes->size()};
        column.bytes.append(*bytes);
    }
    return true;
}

std::uint64_t compact_values(stored_shard & shard)
{
    std::uint64_t given_back = 0;
    for (auto & [name, column] : shard.columns) {
        if (column.kind != column_kind::buffer) continue;
        std::string bytes;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans(column.spans.size());
        for (std::size_t r = 0; r < column.spans.size(); ++r) {
            if (!column.present[r]) {
                spans[r] = {bytes.size(), 0};
                continue;
            }
            const auto value = column.bytes_at(r);
            bytes += varint(value.size());
            spans[r] = {bytes.size(), value.size()};
            bytes.append(value);
        }
        // Values stored without their prefixes may take more room so: they stay.
        if (bytes.size() >= column.bytes.size()) continue;
        given_back += column.bytes.size() - bytes.size();
        column.bytes = std::move(bytes);
        column.spans = std::move(spans);
    }
    return given_back;
}

std::string time_and_cells_key(const stored_shard & shard, std::size_t row,
                               std::span<const stored_column * const> columns)
{
    std::string key;
    put_time(key, shard.times[row]);
    for (const auto * column : columns)
        put_cell(key, column, row);
    return key;
}

std::string cell_text(const stored_column & column, std::size_t row)
{
    switch (column.kind) {
    case column_kind::buffer:
        return std::string{column.bytes_at(row)};
    case column_kind::timespec:
        return fmt::format("{}.{}", column.words[2 * row], column.words[2 * row + 1]);
    default:
        return std::to_string(column.words[row]);
    }
}

} // namespace yvo::test_node
