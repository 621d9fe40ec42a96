#include "node/stores/push_store.hpp"

#include "node/stores/stored_columns.hpp"

#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <utility>

namespace yvo::test_node {

namespace {

using protocol::ts::decoded_batch_push;

std::int64_t ns_of(const yvo::timespec & t)
{
    return t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

std::string property_of(const chord::chord_carrier_request & request, std::string_view key)
{
    const auto found = request.properties.find(std::string{key});
    return found == request.properties.end() ? std::string{} : found->second;
}

// The log line of a push; `message` and `rows` come from its payload when
// it decoded.
logged_push logged(const chord::chord_carrier_request & request, const decoded_batch_push * message,
                   std::size_t rows, yvo_error_t refused)
{
    logged_push entry;
    entry.mode = property_of(request, "$batch_write_mode");
    entry.flags = property_of(request, "$batch_write_flags");
    entry.carrier_type = static_cast<std::uint16_t>(request.carrier_type);
    entry.refused = refused;
    if (message != nullptr) {
        entry.message = message->number;
        entry.table = message->table;
        entry.shard = message->shard;
        entry.rows = rows;
    }
    return entry;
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

protocol::ts::decoded_batch_push push_store::decoding_room()
{
    const std::lock_guard lock{_mutex};
    auto message = std::move(_decoding);
    _decoding = {};
    clear_keeping_room(message);
    // Word vectors moved into a shard since come back from removed tables,
    // sized as the last push was.
    if (message.timestamps.capacity() == 0) message.timestamps = _room.words(_last_rows);
    for (auto & column : message.column_data)
        if (column.words.capacity() == 0 && column.buffers.capacity() == 0) column.words = _room.words(_last_rows);
    return message;
}

yvo_error_t push_store::apply(const chord::chord_carrier_request & request, decoded_batch_push message,
                              const std::string & transaction)
{
    const std::lock_guard lock{_mutex};
    if (_max_incoming != 0 && request.payload.size > _max_incoming) return yvo_e_network_inbuf_too_small;
    if (_discard) {
        if (request.payload.size >= 2) ++_received[static_cast<std::uint16_t>(request.payload.data[0] | request.payload.data[1] << 8)];
        return yvo_e_ok;
    }
    if (message.number == 0 &&
        protocol::ts::decode_batch_push({request.payload.data, static_cast<std::size_t>(request.payload.size)},
                                        message))
        return yvo_e_invalid_argument;
    ++_received[message.number];
    stored_shard incoming;
    if (!shard_of_push(message, incoming, &_room)) {
        _log.push_back(logged(request, &message, 0, yvo_e_invalid_argument));
        _decoding = std::move(message);
        return yvo_e_invalid_argument;
    }
    _log.push_back(logged(request, &message, incoming.size(), yvo_e_ok));
    _last_rows = incoming.size();
    const bool held = !transaction.empty() &&
                      chord::has_bits(request.carrier_type, chord::carrier_type::transactional);
    if (held) {
        // The message waits without its values (they viewed the request);
        // the room it was given is kept for the pushes that follow.
        _room.keep(std::exchange(message.timestamps, {}));
        for (auto & column : message.column_data) _room.keep(std::exchange(column.words, {}));
        message.column_data.clear();
        auto & waiting = _held[{transaction, message.shard}];
        waiting.push_back({std::move(message), std::move(incoming)});
        return yvo_e_ok;
    }
    store(message, std::move(incoming));
    _decoding = std::move(message);
    return yvo_e_ok;
}

void push_store::store(const decoded_batch_push & m, stored_shard incoming)
{
    auto & shard = _shards[m.shard];
    shard.table = m.table;
    if (!m.truncate_ranges.empty()) {
        std::vector<std::uint8_t> keep(shard.size(), 1);
        for (const auto & range : m.truncate_ranges) {
            const auto begin = ns_of(range.begin);
            const auto end = ns_of(range.end);
            for (std::size_t r = 0; r < shard.size(); ++r)
                if (shard.times[r] >= begin && shard.times[r] < end) keep[r] = 0;
        }
        keep_rows(shard, keep);
    }
    if (m.deduplication_mode == 0 || m.number == protocol::ts::batch_push_truncate::number) {
        if (shard.size() == 0) shard = std::move(incoming);
        else append_rows(shard, incoming);
        shard.table = m.table;
        return;
    }
    // Each row against the rows before it, those of this push included.
    boost::unordered_flat_map<std::string, std::size_t> rows_by_key;
    for (std::size_t r = 0; r < shard.size(); ++r) rows_by_key.try_emplace(duplicate_key(shard, r, m), r);
    for (std::size_t r = 0; r < incoming.size(); ++r) {
        auto key = duplicate_key(incoming, r, m);
        if (const auto same = rows_by_key.find(key); same != rows_by_key.end()) {
            if (m.deduplication_mode == 2) replace_row(shard, same->second, incoming, r);
            continue;
        }
        append_row(shard, incoming, r);
        rows_by_key.emplace(std::move(key), shard.size() - 1);
    }
}

void push_store::commit(const std::string & transaction, const std::string & shard)
{
    const std::lock_guard lock{_mutex};
    const auto found = _held.find({transaction, shard});
    if (found == _held.end()) return;
    for (auto & waiting : found->second) store(waiting.message, std::move(waiting.rows));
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
    // Their storage is kept for the next pushes, which mostly come in the
    // same sizes.
    for (auto at = _shards.begin(); at != _shards.end();) {
        if (at->second.table != table) {
            ++at;
            continue;
        }
        keep_room(_room, std::move(at->second));
        at = _shards.erase(at);
    }
    for (auto at = _held.begin(); at != _held.end();) {
        if (at->second.empty() || at->second.front().message.table != table) {
            ++at;
            continue;
        }
        for (auto & waiting : at->second) keep_room(_room, std::move(waiting.rows));
        at = _held.erase(at);
    }
}

void push_store::read(const std::string & table,
                      const std::function<void(std::span<const stored_shard * const>)> & read) const
{
    const std::lock_guard lock{_mutex};
    std::vector<const stored_shard *> shards;
    for (const auto & [name, shard] : _shards)
        if (shard.table == table) shards.push_back(&shard);
    read(shards);
}

std::vector<pushed_row> push_store::rows(const std::string & table) const
{
    std::vector<pushed_row> all;
    read(table, [&](std::span<const stored_shard * const> shards) {
        for (const auto * shard : shards) {
            for (std::size_t r = 0; r < shard->size(); ++r) {
                auto & row = all.emplace_back();
                row.time_ns = shard->times[r];
                for (const auto & [name, column] : shard->columns)
                    if (column.present[r]) row.cells.emplace(name, cell_text(column, r));
            }
        }
    });
    std::stable_sort(all.begin(), all.end(),
                     [](const pushed_row & a, const pushed_row & b) { return a.time_ns < b.time_ns; });
    return all;
}

std::vector<std::string> push_store::shards(const std::string & table) const
{
    const std::lock_guard lock{_mutex};
    std::vector<std::string> names;
    for (const auto & [name, shard] : _shards)
        if (shard.table == table && shard.size() != 0) names.push_back(name);
    return names;
}

std::size_t push_store::held() const
{
    const std::lock_guard lock{_mutex};
    return _held.size();
}

std::vector<logged_push> push_store::log() const
{
    const std::lock_guard lock{_mutex};
    return _log;
}

void push_store::log_refused(const chord::chord_carrier_request & request, yvo_error_t refused)
{
    const std::lock_guard lock{_mutex};
    if (_discard) return;
    decoded_batch_push message;
    const bool decoded = !protocol::ts::decode_batch_push(
        {request.payload.data, static_cast<std::size_t>(request.payload.size)}, message);
    stored_shard rows;
    const bool counted = decoded && shard_of_push(message, rows);
    _log.push_back(logged(request, decoded ? &message : nullptr, counted ? rows.size() : 0, refused));
}

} // namespace yvo::test_node
