#include "node/stores/push_store.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace yvo::test_node {

namespace {

using protocol::ts::column_kind;
using protocol::ts::decoded_batch_push;

// The rows of a message with their cells as text; false when its columns do
// not match its row count.
bool rows_of(const decoded_batch_push & m, std::vector<pushed_row> & rows)
{
    std::size_t count = m.timestamps.size();
    for (const auto & column : m.column_data) {
        const std::size_t values = column.kind == column_kind::buffer      ? column.buffers.size()
                                   : column.kind == column_kind::timespec ? column.words.size() / 2
                                                                          : column.words.size();
        count = std::max(count, values);
    }
    if (m.columns.size() != m.column_data.size()) return false;
    rows.assign(count, pushed_row{});
    const bool timed = (m.table_info.flags & 3) != 0;
    if (timed && m.timestamps.size() != count) return false;
    for (std::size_t r = 0; r < count; ++r) {
        if (timed)
            rows[r].time_ns = static_cast<std::int64_t>(m.shard_start) * 1'000'000 + m.timestamps[r];
    }
    for (std::size_t c = 0; c < m.columns.size(); ++c) {
        const auto & column = m.column_data[c];
        const auto & name = m.columns[c];
        for (std::size_t r = 0; r < count; ++r) {
            std::string text;
            switch (column.kind) {
            case column_kind::int64:
            case column_kind::double_:
                if (r >= column.words.size()) return false;
                text = std::to_string(column.words[r]);
                break;
            case column_kind::timespec:
                if (2 * r + 1 >= column.words.size()) return false;
                text = fmt::format("{}.{}", column.words[2 * r], column.words[2 * r + 1]);
                break;
            case column_kind::buffer:
                if (r >= column.buffers.size()) return false;
                text = column.buffers[r];
                break;
            }
            rows[r].cells.emplace(name, std::move(text));
        }
    }
    return true;
}

// The deduplication key of a row.
std::vector<std::string> key_of(const pushed_row & row, const decoded_batch_push & m)
{
    std::vector<std::string> key;
    auto column_name = [&](std::uint64_t index) -> std::string {
        for (const auto & [name, info] : m.table_info.columns)
            if (info.index == index) return name;
        return {};
    };
    if (m.where_duplicate.empty()) {
        key.push_back(std::to_string(row.time_ns));
        for (const auto & [name, value] : row.cells)
            key.push_back(name + "=" + value);
        return key;
    }
    for (const auto index : m.where_duplicate) {
        if (index == static_cast<std::uint64_t>(-1)) {
            key.push_back(std::to_string(row.time_ns));
            continue;
        }
        const auto name = column_name(index);
        const auto found = row.cells.find(name);
        key.push_back(found == row.cells.end() ? std::string{} : found->second);
    }
    return key;
}

std::int64_t ns_of(const yvo::timespec & t)
{
    return t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

} // namespace

void push_store::set_max_incoming(std::uint64_t bytes)
{
    const std::lock_guard lock{_mutex};
    _max_incoming = bytes;
}

void push_store::set_discard(bool discard)
{
    const std::lock_guard lock{_mutex};
    _discard = discard;
}

bool push_store::discards() const
{
    const std::lock_guard lock{_mutex};
    return _discard;
}

std::map<std::uint16_t, std::size_t> push_store::received() const
{
    const std::lock_guard lock{_mutex};
    return _received;
}

yvo_error_t push_store::apply(const chord::chord_carrier_request & request, const std::string & transaction)
{
    const std::lock_guard lock{_mutex};
    if (_max_incoming != 0 && request.payload.size > _max_incoming) return yvo_e_network_inbuf_too_small;
    if (_discard) {
        if (request.payload.size >= 2) ++_received[static_cast<std::uint16_t>(request.payload.data[0] | request.payload.data[1] << 8)];
        return yvo_e_ok;
    }
    decoded_batch_push message;
    if (protocol::ts::decode_batch_push({request.payload.data, static_cast<std::size_t>(request.payload.size)},
                                        message))
        return yvo_e_invalid_argument;
    ++_received[message.number];
    std::vector<pushed_row> rows;
    if (!rows_of(message, rows)) return yvo_e_invalid_argument;
    const bool held = !transaction.empty() &&
                      chord::has_bits(request.carrier_type, chord::carrier_type::transactional);
    if (held) {
        _held[{transaction, message.shard}].push_back(std::move(message));
        return yvo_e_ok;
    }
    store(message, std::move(rows));
    return yvo_e_ok;
}

void push_store::store(const decoded_batch_push & m, std::vector<pushed_row> rows)
{
    auto & shard = _shards[m.shard];
    shard.table = m.table;
    for (const auto & range : m.truncate_ranges) {
        const auto begin = ns_of(range.begin);
        const auto end = ns_of(range.end);
        std::erase_if(shard.rows, [&](const pushed_row & row) { return row.time_ns >= begin && row.time_ns < end; });
    }
    for (auto & row : rows) {
        if (m.deduplication_mode != 0 && m.number != protocol::ts::batch_push_truncate::number) {
            const auto key = key_of(row, m);
            const auto same = std::find_if(shard.rows.begin(), shard.rows.end(),
                                           [&](const pushed_row & old) { return key_of(old, m) == key; });
            if (same != shard.rows.end()) {
                if (m.deduplication_mode == 2) *same = std::move(row);
                continue;
            }
        }
        shard.rows.push_back(std::move(row));
    }
}

void push_store::commit(const std::string & transaction, const std::string & shard)
{
    const std::lock_guard lock{_mutex};
    const auto found = _held.find({transaction, shard});
    if (found == _held.end()) return;
    for (const auto & message : found->second) {
        std::vector<pushed_row> rows;
        if (rows_of(message, rows)) store(message, std::move(rows));
    }
    _held.erase(found);
}

void push_store::rollback(const std::string & transaction, const std::string & shard)
{
    const std::lock_guard lock{_mutex};
    _held.erase({transaction, shard});
}

void push_store::remove_table(const std::string & table)
{
    const std::lock_guard lock{_mutex};
    std::erase_if(_shards, [&](const auto & shard) { return shard.second.table == table; });
    std::erase_if(_held, [&](const auto & held) {
        return !held.second.empty() && held.second.front().table == table;
    });
}

std::vector<pushed_row> push_store::rows(const std::string & table) const
{
    const std::lock_guard lock{_mutex};
    std::vector<pushed_row> all;
    for (const auto & [name, shard] : _shards)
        if (shard.table == table) all.insert(all.end(), shard.rows.begin(), shard.rows.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const pushed_row & a, const pushed_row & b) { return a.time_ns < b.time_ns; });
    return all;
}

std::vector<std::string> push_store::shards(const std::string & table) const
{
    const std::lock_guard lock{_mutex};
    std::vector<std::string> names;
    for (const auto & [name, shard] : _shards)
        if (shard.table == table && !shard.rows.empty()) names.push_back(name);
    return names;
}

std::size_t push_store::held() const
{
    const std::lock_guard lock{_mutex};
    return _held.size();
}

} // namespace yvo::test_node
