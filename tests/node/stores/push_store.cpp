#include "node/stores/push_store.hpp"

#include "node/stores/lower_priority.hpp"
#include "node/stores/stored_columns.hpp"
#include "node/stores/time_ranges.hpp"

#include <boost/container/small_vector.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <utility>

namespace yvo::test_node {

namespace {

using protocol::ts::decoded_batch_push;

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

// The rows of `shard` an update changes: inside its ranges and kept by its
// condition.
std::vector<std::size_t> rows_to_update(const stored_shard & shard, const row_update & update)
{
    const time_ranges wanted{update.ranges};
    std::vector<std::size_t> rows;
    shard.visit_near(wanted.merged(), [&](std::size_t first, std::size_t count) {
        for (auto r = first; r < first + count; ++r)
            if (wanted.contain(shard.times[r]) && update.selected(shard, r)) rows.push_back(r);
    });
    return rows;
}

// Sets the update's cells in `rows` (those `rows_to_update` chose, before
// any cell changes: a condition on an assigned column reads the values the
// rows had).
std::uint64_t apply_update(stored_shard & shard, const row_update & update,
                           const std::vector<std::size_t> & rows)
{
    // Computed values too read the rows as they were: all are taken before
    // any is set, as SET a = b, b = a swaps the two.
    std::vector<assigned_value> computed;
    for (const auto r : rows)
        for (const auto & assigned : update.assignments)
            if (assigned.computed) computed.push_back(assigned.computed(shard, r));
    auto next_computed = computed.begin();
    for (const auto r : rows)
        for (const auto & assigned : update.assignments)
            set_cell(shard, assigned.column, assigned.kind, r,
                     assigned.computed ? std::move(*next_computed++) : assigned.value);
    return rows.size();
}

// Every this many commits, or as many as there are entries with older
// states if that is more, a store drops the older states no read needs: a
// sweep visits every such entry, so sweeping more often would make a commit
// of many entries cost the square of them.
constexpr std::uint64_t versions_sweep_period = 256;

// Whether a deduplication key holds the row's time (no column list: the
// time and every cell).
bool duplicate_key_holds_time(const decoded_batch_push & m)
{
    return m.where_duplicate.empty() ||
           std::ranges::find(m.where_duplicate, static_cast<kernel::ts_column_index>(-1)) !=
               m.where_duplicate.end();
}

// Calls `key(row)`, in row order, for the stored rows whose key a pushed row
// may share. A key that holds the time is shared only by rows of a time the
// push brings, found through the shard's time blocks, so a push costs its own
// rows and not those already stored; any other key may be shared by any row.
template <typename Key>
void key_rows_sharing_pushed_times(const stored_shard & shard, const stored_shard & incoming,
                                   const decoded_batch_push & m, Key && key)
{
    if (shard.size() == 0 || incoming.size() == 0) return;
    if (!duplicate_key_holds_time(m)) {
        for (std::size_t r = 0; r < shard.size(); ++r)
            key(r);
        return;
    }
    std::vector<std::int64_t> times = incoming.times;
    std::ranges::sort(times);
    const auto [last, end] = std::ranges::unique(times);
    times.erase(last, end);
    const auto pushed = [&](std::size_t r) { return std::ranges::binary_search(times, shard.times[r]); };
    if (times.back() == std::numeric_limits<std::int64_t>::max()) {
        // No range ends after the greatest time.
        for (std::size_t r = 0; r < shard.size(); ++r)
            if (pushed(r)) key(r);
        return;
    }
    // One range a time, joined where the times follow one another.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const auto t : times) {
        if (!ranges.empty() && ranges.back().second == t)
            ++ranges.back().second;
        else
            ranges.emplace_back(t, t + 1);
    }
    shard.visit_near(ranges, [&](std::size_t first, std::size_t count) {
        for (auto r = first; r < first + count; ++r)
            if (pushed(r)) key(r);
    });
}

// The stored rows of one deduplication key, the earliest first: by time,
// then by place (of several at one time, the one stored first). An upsert
// by a list without the time gives a row the pushed row's time: the row is
// added again at its new time, and its entry at the time before is dropped
// once it comes first, so that the next pushed row of the key meets the
// earliest row as the rows are then.
class rows_of_key
{
  public:
    void add(const stored_shard & shard, std::size_t row)
    {
        heap_.emplace_back(shard.times[row], row);
        std::ranges::push_heap(heap_, std::greater{});
    }

    std::size_t earliest(const stored_shard & shard)
    {
        while (shard.times[heap_.front().second] != heap_.front().first) {
            std::ranges::pop_heap(heap_, std::greater{});
            heap_.pop_back();
        }
        return heap_.front().second;
    }

  private:
    // (time, place): a heap whose front is the least.
    boost::container::small_vector<std::pair<std::int64_t, std::size_t>, 1> heap_;
};

// The read this thread answers for.
thread_local stamped_reads::stamp_of_read read_stamp;

} // namespace

void push_store::set_max_incoming(std::uint64_t bytes)
{
    const std::lock_guard lock{mutex_};
    max_incoming_ = bytes;
}

void push_store::set_logging(bool logging)
{
    const std::lock_guard lock{mutex_};
    logging_ = logging;
}

void push_store::set_discard(bool discard)
{
    const std::lock_guard lock{mutex_};
    discard_ = discard;
}

bool push_store::discards() const
{
    return discard_.load(std::memory_order_relaxed);
}

std::map<std::uint16_t, std::size_t> push_store::received() const
{
    const std::shared_lock lock{mutex_};
    return received_;
}

protocol::ts::decoded_batch_push push_store::decoding_room()
{
    protocol::ts::decoded_batch_push message;
    {
        const std::lock_guard lock{decoding_lock_};
        message = std::move(decoding_);
        decoding_ = {};
    }
    clear_keeping_room(message);
    // Word vectors moved into a shard since come back from removed tables,
    // sized as the last push was; the room keeps no small ones, and a push
    // of a few rows takes none (nor the store's lock to look).
    const std::size_t rows = last_rows_.load(std::memory_order_relaxed);
    const auto lacks_room = [](const auto & column) {
        return column.words.capacity() == 0 && column.buffers.capacity() == 0;
    };
    if (!spare_room::keeps(rows * sizeof(std::int64_t)) ||
        (message.timestamps.capacity() != 0 && std::ranges::none_of(message.column_data, lacks_room)))
        return message;
    const std::lock_guard lock{mutex_};
    if (message.timestamps.capacity() == 0) message.timestamps = room_.words(rows);
    for (auto & column : message.column_data)
        if (lacks_room(column)) column.words = room_.words(rows);
    return message;
}

void push_store::keep_decoding_room(protocol::ts::decoded_batch_push && message)
{
    const std::lock_guard lock{decoding_lock_};
    decoding_ = std::move(message);
}

yvo_error_t push_store::apply(const chord::chord_carrier_request & request, decoded_batch_push message,
                              read_snapshots & reads, const std::string & transaction, bool empties,
                              bool holds_present)
{
    for (;;) {
        // The push is decoded before its table's turn is taken (a store
        // that discards pushes decodes none).
        const bool decoded = message.number != 0 || discards();
        if (!decoded &&
            protocol::ts::decode_batch_push(
                {request.payload.data, static_cast<std::size_t>(request.payload.size)}, message)) {
            const std::shared_lock lock{mutex_};
            if (max_incoming_ != 0 && request.payload.size > max_incoming_)
                return yvo_e_network_inbuf_too_small;
            return yvo_e_invalid_argument;
        }
        const std::lock_guard lock{mutex_};
        // The store stopped discarding meanwhile: the push is decoded first.
        if (message.number == 0 && !discard_) continue;
        return apply_locked(request, std::move(message), reads, transaction, empties, holds_present);
    }
}

bool push_store::moves_table(const std::string & transaction, const std::string & table) const
{
    const std::shared_lock lock{mutex_};
    return moves_.empties(transaction, table);
}

void push_store::set_open_transaction_limit(std::chrono::milliseconds limit)
{
    const std::lock_guard lock{mutex_};
    open_transaction_limit_ = limit;
}

bool push_store::ended_as_left_open(const std::string & transaction) const
{
    const std::shared_lock lock{mutex_};
    return left_open(transaction);
}

bool push_store::left_open(const std::string & transaction) const
{
    if (ended_.contains(transaction)) return true;
    const auto seen = last_requests_.find(transaction);
    if (seen == last_requests_.end() ||
        std::chrono::steady_clock::now() - seen->second < open_transaction_limit_)
        return false;
    for (auto at = held_.lower_bound({transaction, std::string{}});
         at != held_.end() && at->first.first == transaction; ++at)
        if (at->second.precommitted) return false;
    return true;
}

void push_store::end_transactions_left_open()
{
    for (auto seen = last_requests_.begin(); seen != last_requests_.end();) {
        const std::string transaction = seen->first;
        if (!left_open(transaction)) {
            ++seen;
            continue;
        }
        seen = last_requests_.erase(seen);
        drop_held(transaction);
        ended_.insert(transaction);
    }
}

void push_store::drop_held(const std::string & transaction)
{
    for (auto at = held_.lower_bound({transaction, std::string{}});
         at != held_.end() && at->first.first == transaction;) {
        for (auto & change : at->second.changes)
            if (auto * push = std::get_if<held_push>(&change)) keep_room(room_, std::move(push->rows));
        at = erase_held(at);
    }
}

void push_store::note_request_of(const std::string & transaction)
{
    last_requests_.insert_or_assign(transaction, std::chrono::steady_clock::now());
}

void push_store::forget_if_ended(const std::string & transaction)
{
    const auto at = held_.lower_bound({transaction, std::string{}});
    if (at != held_.end() && at->first.first == transaction) return;
    last_requests_.erase(transaction);
    ended_.erase(transaction);
}

bool push_store::held_elsewhere(const std::string & transaction, const std::string & shard,
                                bool emptying) const
{
    if (!emptying)
        return moves_.emptied_elsewhere(shard, transaction,
                                        [&](const std::string & other) { return !left_open(other); });
    // Few transactions are open at once: each is asked for the shard, not
    // every entry it holds read.
    for (auto at = held_.begin(); at != held_.end();) {
        const std::string & other = at->first.first;
        if (other != transaction && held_.contains({other, shard}) && !left_open(other)) return true;
        // The first key of the next transaction: no name lies between a
        // name and itself followed by a zero byte.
        at = held_.lower_bound({other + '\0', std::string{}});
    }
    return false;
}

push_store::held_map::iterator push_store::erase_held(held_map::iterator held)
{
    moves_.unfile(held->first.first, held->first.second, held->second.emptied, held->second.moved);
    return held_.erase(held);
}

bool push_store::emptied_elsewhere(const std::string & table, const std::string & transaction) const
{
    const std::shared_lock lock{mutex_};
    return moved_elsewhere(table, transaction);
}

bool push_store::moved_elsewhere(const std::string & table, const std::string & transaction) const
{
    return moves_.moves_elsewhere(table, transaction,
                                  [&](const std::string & other) { return !left_open(other); });
}

bool push_store::commit_unwritten(const std::string & shard, read_snapshots & reads) const
{
    const auto stored = shards_.find(shard);
    return stored != shards_.end() && !reads.written_everywhere(stored->second.get().committed_at);
}

bool push_store::commits_unwritten(const std::string & table, const time::interval_list & ranges,
                                   read_snapshots & reads) const
{
    return std::ranges::any_of(index_.entries(table, ranges),
                               [&](const std::string & name) { return commit_unwritten(name, reads); });
}

yvo_error_t push_store::apply_locked(const chord::chord_carrier_request & request, decoded_batch_push message,
                                     read_snapshots & reads, const std::string & transaction, bool empties,
                                     bool holds_present)
{
    if (max_incoming_ != 0 && request.payload.size > max_incoming_) return yvo_e_network_inbuf_too_small;
    if (discard_) {
        if (request.payload.size >= 2)
            ++received_[static_cast<std::uint16_t>(request.payload.data[0] | request.payload.data[1] << 8)];
        return yvo_e_ok;
    }
    if (message.number == 0 &&
        protocol::ts::decode_batch_push(
            {request.payload.data, static_cast<std::size_t>(request.payload.size)}, message))
        return yvo_e_invalid_argument;
    ++received_[message.number];
    stored_shard incoming;
    if (!shard_of_push(message, incoming, &room_)) {
        if (logging_) note(logged(request, &message, 0, yvo_e_invalid_argument));
        keep_decoding_room(std::move(message));
        return yvo_e_invalid_argument;
    }
    // Made only when kept: its texts cost a push of one row a tenth of
    // its store's time.
    if (logging_) note(logged(request, &message, incoming.size(), yvo_e_ok));
    last_rows_ = incoming.size();
    const bool held =
        !transaction.empty() && chord::has_bits(request.carrier_type, chord::carrier_type::transactional);
    // A move's hold of the present bucket holds it whether it stores rows
    // or not; an emptying of a bucket no row of which is stored yet meets
    // the transaction that makes it.
    const bool holds = held && holds_present;
    if (!holds && !(held && empties) && truncates_nothing(message, incoming)) {
        keep_decoding_room(std::move(message));
        return yvo_e_ok;
    }
    end_transactions_left_open();
    // A transaction the node ended takes nothing more in.
    // A commit written here and not yet on every node still holds the
    // entry: a write outside a transaction waits for it to stand, or a read
    // that began after it answered would be answered as of before the
    // commit, without its rows.
    if (held_elsewhere(transaction, message.shard, (empties || holds) && held) ||
        (held && ended_.contains(transaction)) || (!held && commit_unwritten(message.shard, reads))) {
        if (logging_ && !log_.empty()) log_.back().refused = yvo_e_conflict;
        keep_decoding_room(std::move(message));
        return yvo_e_conflict;
    }
    if (const auto computed = computed_.find(message.shard); computed != computed_.end()) {
        // A computed shard takes a push in at once, or tries it before
        // holding it.
        try {
            if (held)
                computed->second.computation->take(incoming, false);
            else
                store(message, std::move(incoming));
        } catch (...) {
            // The log holds this push only while the node logs.
            if (logging_ && !log_.empty()) log_.back().refused = yvo_e_not_implemented;
            throw;
        }
        if (!held) {
            keep_decoding_room(std::move(message));
            return yvo_e_ok;
        }
    }
    if (held) {
        // The message waits without its values (they viewed the request);
        // the room it was given is kept for the pushes that follow.
        room_.keep(std::exchange(message.timestamps, {}));
        for (auto & column : message.column_data)
            room_.keep(std::exchange(column.words, {}));
        message.column_data.clear();
        const bool after_emptying = moves_.empties(transaction, message.table);
        note_request_of(transaction);
        auto & waiting = held_[{transaction, message.shard}];
        if (empties || holds || after_emptying) {
            moves_.unfile(transaction, message.shard, waiting.emptied, waiting.moved);
            if (empties || holds)
                waiting.emptied = message.table;
            else
                waiting.moved = message.table;
            moves_.file(transaction, message.shard, waiting.emptied, waiting.moved);
        }
        waiting.changes.emplace_back(held_push{std::move(message), std::move(incoming)});
        return yvo_e_ok;
    }
    store(message, std::move(incoming));
    keep_decoding_room(std::move(message));
    return yvo_e_ok;
}

std::uint64_t push_store::update_rows(const std::string & name, shared_rows<stored_shard> & shard,
                                      const row_update & update)
{
    const auto rows = rows_to_update(shard.get(), update);
    if (rows.empty()) return 0;
    versions_.settle_changed(name, shard.get(), rows);
    return apply_update(shard.writable(), update, rows);
}

bool push_store::appends_only(const decoded_batch_push & m, const stored_shard & incoming) const
{
    if (!m.truncate_ranges.empty() || computed_.contains(m.shard)) return false;
    if (m.deduplication_mode != 0 && m.number != protocol::ts::batch_push_truncate::number) return false;
    const auto stored = shards_.find(m.shard);
    if (stored == shards_.end()) return true;
    // A column that comes as another kind starts again, its earlier cells gone.
    const auto & columns = stored->second.get().columns;
    return std::ranges::all_of(incoming.columns, [&](const auto & column) {
        const auto found = columns.find(column.first);
        return found == columns.end() || found->second.kind == column.second.kind;
    });
}

// A truncate push's shard that holds no row and gets none: an entry a node
// does not hold has nothing to empty, so the node keeps no entry for it and
// holds nothing for the commit. A truncate over a wide range then costs the
// node the entries that hold rows (each message of an empty shard is
// answered and forgotten), and leaves no empty entries that every later
// listing of the table's shards would walk. As on a cluster's node, which
// has no entry to take part with: a push of another transaction that makes
// the entry and commits first keeps its rows.
bool push_store::truncates_nothing(const decoded_batch_push & m, const stored_shard & incoming) const
{
    if (m.number != protocol::ts::batch_push_truncate::number || incoming.size() != 0) return false;
    if (computed_.contains(m.shard)) return false;
    const auto stored = shards_.find(m.shard);
    return stored == shards_.end() || stored->second.get().size() == 0;
}

void push_store::store(const decoded_batch_push & m, stored_shard incoming)
{
    // Held for a commit while the entry held rows, which went since.
    if (truncates_nothing(m, incoming)) return;
    if (const auto stored = shards_.find(m.shard); stored != shards_.end() && !appends_only(m, incoming))
        versions_.settle_all(m.shard, stored->second.get());
    if (const auto computed = computed_.find(m.shard); computed != computed_.end()) {
        stored_shard rows = computed->second.computation->take(incoming, true);
        auto & shard = shards_[m.shard].writable();
        rows.removed_bytes = shard.removed_bytes;
        rows.committed_at = shard.committed_at;
        shard = std::move(rows);
        shard.table = m.table;
        shard.start_ms = m.shard_start;
        index_.file(m.shard, m.table, m.shard_start, shard.times);
        return;
    }
    auto & shard = shards_[m.shard].writable();
    shard.table = m.table;
    shard.start_ms = m.shard_start;
    if (!m.truncate_ranges.empty()) {
        const time_ranges truncated{{m.truncate_ranges.begin(), m.truncate_ranges.end()}};
        std::vector<std::uint8_t> keep(shard.size(), 1);
        shard.visit_near(truncated.merged(), [&](std::size_t first, std::size_t count) {
            for (auto r = first; r < first + count; ++r)
                if (truncated.contain(shard.times[r])) keep[r] = 0;
        });
        keep_rows(shard, keep);
    }
    if (m.deduplication_mode == 0 || m.number == protocol::ts::batch_push_truncate::number) {
        if (shard.size() == 0) {
            // The shard's own records outlive the rows it is given.
            const auto removed = shard.removed_bytes;
            const auto committed = shard.committed_at;
            shard = std::move(incoming);
            shard.removed_bytes = removed;
            shard.committed_at = committed;
            index_.file(m.shard, m.table, m.shard_start, shard.times);
        } else {
            append_rows(shard, incoming);
            index_.file(m.shard, m.table, m.shard_start, incoming.times);
        }
        shard.table = m.table;
        shard.start_ms = m.shard_start;
        return;
    }
    index_.file(m.shard, m.table, m.shard_start, incoming.times);
    // Each row against the rows before it, those of this push included (the
    // push's rows come in time order). Of several rows there with one key, a
    // pushed row meets the earliest, the first stored of those at one time:
    // the one a read gives first, as the rows are when it comes.
    boost::unordered_flat_map<std::string, rows_of_key> rows_by_key;
    key_rows_sharing_pushed_times(
        shard, incoming, m, [&](std::size_t r) { rows_by_key[duplicate_key(shard, r, m)].add(shard, r); });
    for (std::size_t r = 0; r < incoming.size(); ++r) {
        auto key = duplicate_key(incoming, r, m);
        if (const auto same = rows_by_key.find(key); same != rows_by_key.end()) {
            // Without a column list the rows are equal in every cell: the
            // row there stays, and upsert changes nothing as drop does.
            if (m.deduplication_mode == 2 && !m.where_duplicate.empty()) {
                const std::size_t at = same->second.earliest(shard);
                replace_row(shard, at, incoming, r);
                same->second.add(shard, at);
            }
            continue;
        }
        append_row(shard, incoming, r);
        rows_by_key[std::move(key)].add(shard, shard.size() - 1);
    }
}

void push_store::write_held(held_map::iterator held, std::uint64_t number, read_snapshots & reads)
{
    const std::string shard = held->first.second;
    auto changes = std::move(held->second.changes);
    erase_held(held);
    // The entry as the reads that began before this commit read it; the
    // rows the changes below change are copied into it as they go.
    versions_.drop_unneeded(shard, reads);
    if (const auto stored = shards_.find(shard); stored != shards_.end())
        versions_.keep(shard, &stored->second.get(), number);
    else
        versions_.keep(shard, nullptr, number);
    // Entries no commit writes any more let their states go now and then.
    if (++commits_since_sweep_ >= std::max<std::uint64_t>(versions_sweep_period, versions_.entries())) {
        commits_since_sweep_ = 0;
        versions_.drop_unneeded(reads);
    }
    // A change a computed shard cannot take is dropped; the others are
    // written all the same, and the first failure is passed on.
    std::exception_ptr failed;
    for (auto & change : changes) {
        try {
            if (auto * push = std::get_if<held_push>(&change))
                store(push->message, std::move(push->rows));
            else if (const auto found = shards_.find(shard); found != shards_.end())
                update_rows(shard, found->second, *std::get<std::shared_ptr<const row_update>>(change));
        } catch (...) {
            if (!failed) failed = std::current_exception();
        }
    }
    if (const auto written = shards_.find(shard); written != shards_.end()) {
        written->second.writable().committed_at = number;
        index_.committed(shard, number);
    }
    if (failed) std::rethrow_exception(failed);
}

void push_store::precommit(const std::string & transaction, const std::string & shard)
{
    const std::lock_guard lock{mutex_};
    if (const auto found = held_.find({transaction, shard}); found != held_.end())
        found->second.precommitted = true;
}

void push_store::commit(const std::string & transaction, const std::string & shard, std::uint64_t number,
                        read_snapshots & reads)
{
    const std::lock_guard lock{mutex_};
    if (const auto found = held_.find({transaction, shard}); found != held_.end())
        write_held(found, number, reads);
    forget_if_ended(transaction);
}

void push_store::commit_precommitted(const std::string & transaction, std::uint64_t number,
                                     read_snapshots & reads)
{
    std::exception_ptr failed;
    bool wrote = false;
    std::function<void()> pause;
    {
        const std::lock_guard lock{mutex_};
        for (auto at = held_.lower_bound({transaction, std::string{}});
             at != held_.end() && at->first.first == transaction;) {
            const auto next = std::next(at);
            try {
                if (at->second.precommitted) {
                    wrote = true;
                    write_held(at, number, reads);
                }
            } catch (...) {
                if (!failed) failed = std::current_exception();
            }
            at = next;
        }
        forget_if_ended(transaction);
        pause = commit_pause_;
    }
    if (wrote && pause) pause();
    if (failed) std::rethrow_exception(failed);
}

void push_store::rollback(const std::string & transaction)
{
    const std::lock_guard lock{mutex_};
    drop_held(transaction);
    forget_if_ended(transaction);
}

void push_store::compute_shard(const std::string & table, const std::string & shard,
                               std::shared_ptr<shard_computation> computation)
{
    const std::lock_guard lock{mutex_};
    computed_.insert_or_assign(shard, computed_shard{table, std::move(computation)});
}

std::shared_ptr<shard_computation> push_store::computation(const std::string & shard) const
{
    const std::shared_lock lock{mutex_};
    const auto found = computed_.find(shard);
    return found == computed_.end() ? nullptr : found->second.computation;
}

void push_store::change_columns(
    const std::string & table,
    const std::function<void(std::map<std::string, stored_column, std::less<>> &)> & change,
    older_states older)
{
    const std::lock_guard lock{mutex_};
    for (const auto entry : entries_of(table)) {
        // Erased values are gone from every state: the reads that need an
        // older one are refused. Renamed ones are the same values.
        if (older == older_states::renamed)
            versions_.rename_columns(entry->first, change);
        else
            versions_.forget(entry->first);
        auto & rows = entry->second.writable();
        change(rows.columns);
        rows.layout.changed();
    }
    for (auto & [key, held] : held_)
        for (auto & waiting : held.changes)
            if (auto * push = std::get_if<held_push>(&waiting);
                push != nullptr && push->message.table == table) {
                change(push->rows.columns);
                push->rows.layout.changed();
            }
}

void push_store::rename_column(const std::string & table, const std::string & from, const std::string & to)
{
    if (from == to) return;
    change_columns(
        table,
        [&](auto & columns) {
            auto values = columns.extract(from);
            if (values.empty()) return;
            columns.erase(to);
            values.key() = to;
            columns.insert(std::move(values));
        },
        older_states::renamed);
}

void push_store::erase_columns(const std::string & table, const std::vector<std::string> & names)
{
    change_columns(
        table,
        [&](auto & columns) {
            for (const auto & name : names)
                columns.erase(name);
        },
        older_states::forgotten);
}

void push_store::remove_table(const std::string & table)
{
    const std::lock_guard lock{mutex_};
    // Only aggregated tables' entries are computed, and only open
    // transactions hold changes: these two are short.
    std::erase_if(computed_, [&](const auto & computed) { return computed.second.table == table; });
    // Their storage is kept for the next pushes, which mostly come in the
    // same sizes.
    for (const auto & name : index_.take_table(table)) {
        versions_.forget(name);
        const auto at = shards_.find(name);
        if (at == shards_.end()) continue;
        // Those a read holds go with its hold.
        if (auto * rows = at->second.unheld()) keep_room(room_, std::move(*rows));
        shards_.erase(at);
    }
    for (auto at = held_.begin(); at != held_.end();) {
        auto & changes = at->second.changes;
        std::erase_if(changes, [&](held_change & change) {
            if (auto * push = std::get_if<held_push>(&change)) {
                if (push->message.table != table) return false;
                keep_room(room_, std::move(push->rows));
                return true;
            }
            return std::get<std::shared_ptr<const row_update>>(change)->table == table;
        });
        at = changes.empty() ? erase_held(at) : std::next(at);
    }
}

std::size_t push_store::remove_named_entries(const std::vector<std::string> & names, read_snapshots * reads)
{
    if (names.empty()) return 0;
    const std::set<std::string, std::less<>> removed{names.begin(), names.end()};
    if (reads != nullptr) {
        // The removal takes a place among the commits: a read that began
        // before it has seen fewer, one that begins after has seen it.
        std::set<std::string> tables;
        for (const auto & name : removed)
            if (const auto at = shards_.find(name);
                at != shards_.end() && (at->second.get().size() != 0 || versions_.keeps(name)))
                tables.insert(at->second.get().table);
        if (!tables.empty()) {
            std::erase_if(removals_, [&](const auto & gone) { return !reads->needed(0, gone.second); });
            const std::uint64_t after = reads->commit();
            reads->written(after);
            for (const auto & table : tables)
                removals_.insert_or_assign(table, after);
        }
    }
    // Only open transactions hold changes: short.
    for (auto at = held_.begin(); at != held_.end();) {
        if (!removed.contains(at->first.second)) {
            ++at;
            continue;
        }
        for (auto & change : at->second.changes)
            if (auto * push = std::get_if<held_push>(&change)) keep_room(room_, std::move(push->rows));
        at = erase_held(at);
    }
    for (const auto & name : removed) {
        computed_.erase(name);
        index_.unfile(name);
        versions_.forget(name);
        if (const auto at = shards_.find(name); at != shards_.end()) {
            if (auto * rows = at->second.unheld()) keep_room(room_, std::move(*rows));
            shards_.erase(at);
        }
    }
    return removed.size();
}

std::vector<std::string> push_store::names_with_affix(std::string_view affix, bool suffix) const
{
    std::vector<std::string> names;
    if (suffix) {
        if (!shards_.may_end_with(affix)) return names;
        for (const auto & [name, shard] : shards_)
            if (name.ends_with(affix)) names.push_back(name);
        return names;
    }
    // By name: the entries with a prefix lie together.
    for (auto at = shards_.lower_bound(std::string{affix});
         at != shards_.end() && at->first.starts_with(affix); ++at)
        names.push_back(at->first);
    return names;
}

std::size_t push_store::remove_found_entries(const std::function<std::vector<std::string>()> & find,
                                             read_snapshots & reads)
{
    const std::lock_guard lock{mutex_};
    return remove_named_entries(find(), &reads);
}

std::size_t push_store::remove_entries_with_affix(std::string_view affix, bool suffix, read_snapshots & reads)
{
    return remove_found_entries([&] { return names_with_affix(affix, suffix); }, reads);
}

bool push_store::remove_entry(const std::string & name, read_snapshots & reads)
{
    return remove_found_entries(
               [&] {
                   return shards_.contains(name) ? std::vector<std::string>{name}
                                                 : std::vector<std::string>{};
               },
               reads) != 0;
}

bool push_store::holds_entry(const std::string & name) const
{
    const std::shared_lock lock{mutex_};
    return shards_.contains(name);
}

std::vector<std::string> push_store::entry_names_with_affix(std::string_view affix, bool suffix) const
{
    const std::shared_lock lock{mutex_};
    auto names = names_with_affix(affix, suffix);
    // Only open transactions hold changes: few.
    const std::size_t stored = names.size();
    for (const auto & [key, changes] : held_) {
        const std::string & name = key.second;
        if (shards_.contains(name) || !(suffix ? name.ends_with(affix) : name.starts_with(affix))) continue;
        if (std::ranges::any_of(changes.changes, [](const held_change & change) {
                return std::holds_alternative<held_push>(change);
            }))
            names.push_back(name);
    }
    if (names.size() != stored) {
        std::ranges::sort(names);
        names.erase(std::ranges::unique(names).begin(), names.end());
    }
    return names;
}

std::size_t push_store::held_rows() const
{
    const std::shared_lock lock{mutex_};
    std::size_t rows = 0;
    for (const auto & [name, shard] : shards_)
        rows += shard.get().size();
    return rows;
}

void push_store::hand_over(push_store & to, const std::function<bool(const std::string & shard)> & owned)
{
    if (&to == this) return;
    const std::scoped_lock lock{mutex_, to.mutex_};
    for (auto at = shards_.begin(); at != shards_.end();) {
        if (!owned(at->first)) {
            ++at;
            continue;
        }
        index_.unfile(at->first);
        versions_.forget(at->first);
        const auto & moved = at->second.get();
        if (const auto computed = computed_.find(at->first); computed != computed_.end()) {
            to.index_.file(at->first, moved.table, moved.start_ms, moved.times);
            to.index_.committed(at->first, moved.committed_at);
            to.shards_.insert_or_assign(at->first, std::move(at->second));
            to.computed_.insert_or_assign(computed->first, std::move(computed->second));
            computed_.erase(computed);
            at = shards_.erase(at);
            continue;
        }
        to.index_.file(at->first, moved.table, moved.start_ms, moved.times);
        auto [kept, fresh] = to.shards_.try_emplace(at->first, std::move(at->second));
        if (!fresh) {
            auto & into = kept->second.writable();
            append_rows(into, moved);
            into.removed_bytes += moved.removed_bytes;
            into.committed_at = std::max(into.committed_at, moved.committed_at);
        }
        to.index_.committed(at->first, kept->second.get().committed_at);
        at = shards_.erase(at);
    }
    for (auto at = held_.begin(); at != held_.end();) {
        if (!owned(at->first.second)) {
            ++at;
            continue;
        }
        const auto & [transaction, shard] = at->first;
        auto & into = to.held_[at->first];
        to.moves_.unfile(transaction, shard, into.emptied, into.moved);
        std::move(at->second.changes.begin(), at->second.changes.end(), std::back_inserter(into.changes));
        into.precommitted = into.precommitted || at->second.precommitted;
        if (into.emptied.empty()) into.emptied = at->second.emptied;
        if (into.moved.empty()) into.moved = at->second.moved;
        to.moves_.file(transaction, shard, into.emptied, into.moved);
        at = erase_held(at);
    }
}

bool push_store::holds_rows(const std::string & table, const time::interval_list & ranges) const
{
    const std::shared_lock lock{mutex_};
    const time_ranges wanted{ranges};
    return std::ranges::any_of(index_.entries(table, ranges), [&](const std::string & name) {
        const auto & shard = shards_.at(name).get();
        bool holds = false;
        shard.visit_near(wanted.merged(), [&](std::size_t first, std::size_t count) {
            for (auto r = first; r < first + count && !holds; ++r)
                holds = wanted.contain(shard.times[r]);
        });
        return holds;
    });
}

std::optional<changed_rows>
push_store::remove_rows(const std::string & table, const time::interval_list & ranges,
                        const row_predicate & selected, const std::string & transaction,
                        read_snapshots & reads,
                        const std::function<row_predicate(const stored_shard &)> & removed_of)
{
    const std::lock_guard lock{mutex_};
    if (moved_elsewhere(table, transaction) || commits_unwritten(table, ranges, reads)) return std::nullopt;
    const time_ranges wanted{ranges};
    changed_rows removed;
    for (const auto & name : index_.entries(table, ranges)) {
        auto & entry = shards_.at(name);
        const auto & shard = entry.get();
        const auto removes = removed_of(shard);
        std::vector<std::size_t> gone;
        shard.visit_near(wanted.merged(), [&](std::size_t first, std::size_t n) {
            for (auto r = first; r < first + n; ++r)
                if (wanted.contain(shard.times[r]) && selected(shard, r) && removes(shard, r))
                    gone.push_back(r);
        });
        if (gone.empty()) continue;
        versions_.settle_removed(name, shard, gone);
        remove_rows_at(entry.writable(), gone);
        removed.emplace(name, gone.size());
    }
    return removed;
}

std::optional<changed_rows> push_store::erase_rows(const std::string & table,
                                                   const time::interval_list & ranges,
                                                   const row_predicate & selected,
                                                   const std::string & transaction, read_snapshots & reads)
{
    return remove_rows(table, ranges, selected, transaction, reads, [](const stored_shard &) {
        return row_predicate{[](const stored_shard &, std::size_t) { return true; }};
    });
}

std::optional<changed_rows>
push_store::erase_duplicates(const std::string & table, const time::interval_list & ranges,
                             const std::vector<std::string> & columns, const row_predicate & selected,
                             const std::string & transaction, read_snapshots & reads)
{
    return remove_rows(table, ranges, selected, transaction, reads, [&](const stored_shard & shard) {
        std::vector<const stored_column *> compared;
        for (const auto & column : columns) {
            const auto found = shard.columns.find(column);
            compared.push_back(found == shard.columns.end() ? nullptr : &found->second);
        }
        // Rows are asked in arrival order: the first of a key stays.
        return row_predicate{[compared, seen = boost::unordered_flat_set<std::string>{}](
                                 const stored_shard & rows, std::size_t r) mutable {
            return !seen.insert(time_and_cells_key(rows, r, compared)).second;
        }};
    });
}

std::optional<changed_rows> push_store::update(const std::string & transaction,
                                               const std::shared_ptr<const row_update> & update,
                                               read_snapshots & reads)
{
    const std::lock_guard lock{mutex_};
    if (transaction.empty() && commits_unwritten(update->table, update->ranges, reads)) return std::nullopt;
    changed_rows changed;
    for (const auto & name : index_.entries(update->table, update->ranges)) {
        auto & shard = shards_.at(name);
        const auto count = transaction.empty() ? update_rows(name, shard, *update)
                                               : rows_to_update(shard.get(), *update).size();
        if (count == 0) continue;
        changed.emplace(name, count);
        if (transaction.empty()) continue;
        note_request_of(transaction);
        held_[{transaction, name}].changes.emplace_back(update);
    }
    return changed;
}

trimmed_room push_store::trim(const std::string & table, const time::interval_list & ranges,
                              std::int64_t shard_ms)
{
    const std::lock_guard lock{mutex_};
    const time_ranges wanted{ranges};
    trimmed_room trimmed;
    for (const auto at : entries_of(table)) {
        const auto begin = static_cast<time::wide_ns>(at->second.get().start_ms) * time::ns_per_ms;
        const auto end =
            begin + static_cast<time::wide_ns>(std::max<std::int64_t>(shard_ms, 1)) * time::ns_per_ms;
        if (!wanted.meet(begin, end)) continue;
        auto & shard = at->second.writable();
        const std::uint64_t given_back = std::exchange(shard.removed_bytes, 0) + compact_values(shard);
        if (shard.size() == 0) {
            trimmed.bytes += given_back;
            ++trimmed.entries;
            keep_room(room_, std::move(shard));
            index_.unfile(at->first);
            versions_.forget(at->first);
            shards_.erase(at);
            continue;
        }
        if (given_back != 0) {
            trimmed.bytes += given_back;
            ++trimmed.entries;
        }
    }
    return trimmed;
}

stamped_reads::stamped_reads(std::uint64_t stamp, read_snapshots & snapshots) noexcept : before_{read_stamp}
{
    read_stamp = {stamp, &snapshots};
}

stamped_reads::~stamped_reads()
{
    read_stamp = before_;
}

stamped_reads::stamp_of_read stamped_reads::current() noexcept
{
    return read_stamp;
}

std::vector<push_store::entry_map::iterator> push_store::entries_of(const std::string & table)
{
    std::vector<entry_map::iterator> entries;
    for (const auto & name : index_.entries(table))
        entries.push_back(shards_.find(name));
    return entries;
}

std::optional<std::uint64_t> push_store::commits_seen(const std::string & table) const
{
    const auto stamped = stamped_reads::current();
    if (stamped.stamp == 0 || stamped.snapshots == nullptr) return std::nullopt;
    const auto seen = stamped.snapshots->seen_by(stamped.stamp);
    // What a read forgotten since it began saw is not known: it is refused
    // wherever the table took a commit.
    if (!seen && index_.latest_commit(table) > 0) throw stale_read{};
    if (const auto gone = removals_.find(table); gone != removals_.end() && gone->second > seen.value_or(0))
        throw stale_read{};
    return seen.value_or(0);
}

push_store::read_states push_store::read_entries(const std::string & table,
                                                 const std::vector<std::string> & names,
                                                 const time::interval_list * ranges) const
{
    read_states out;
    auto & shards = out.shards;
    shards.reserve(names.size());
    // States made for this read, of the rows near its ranges where it has
    // ranges, the kept states it reads, and its copies of entries.
    auto & made = out.made;
    std::optional<time_ranges> near;
    if (ranges != nullptr) near.emplace(*ranges);
    const auto now = shared_rows<stored_shard>::clock::now();
    std::vector<const shared_rows<stored_shard> *> entries;
    entries.reserve(names.size());
    for (const auto & name : names)
        entries.push_back(&shards_.at(name));
    out.long_read = reads_many_rows(entries, near ? &near->merged() : nullptr);
    // The entry as it is: held, or copied by a long read where changes
    // write it beside reads, which the changes would otherwise copy again
    // and again while the read goes on (the reads under way share a copy).
    // A short read holds it: a change seldom comes while it reads.
    const auto latest = [&](const shared_rows<stored_shard> & entry) {
        if (!entry.contended(now) || !out.long_read) {
            out.held.push_back(entry.held());
            shards.push_back(&entry.get());
            return;
        }
        auto copy = entry.copied();
        shards.push_back(copy.get());
        made.push_back(std::move(copy));
    };
    const auto seen = commits_seen(table);
    if (!seen) {
        for (const auto * entry : entries)
            latest(*entry);
        return out;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto & name = names[i];
        const auto & entry = *entries[i];
        auto state = versions_.at(name, entry.get(), *seen, near ? &near->merged() : nullptr);
        switch (state.what) {
        case shard_versions::found::kind::latest:
            latest(entry);
            break;
        case shard_versions::found::kind::older:
            shards.push_back(state.rows);
            if (state.made) made.push_back(std::move(state.made));
            if (state.kept) made.push_back(std::move(state.kept));
            break;
        case shard_versions::found::kind::absent:
            break;
        case shard_versions::found::kind::lost:
            throw stale_read{};
        }
    }
    return out;
}

bool push_store::reads_many_rows(std::span<const shared_rows<stored_shard> * const> entries,
                                 const std::vector<std::pair<time::wide_ns, time::wide_ns>> * ranges) const
{
    // The entries' sizes first: most reads meet fewer rows than the bound,
    // found without a look at where their rows lie.
    std::size_t rows = 0;
    for (const auto * entry : entries)
        rows += entry->get().size();
    if (rows < long_read_rows_ || ranges == nullptr) return rows >= long_read_rows_;
    rows = 0;
    for (const auto * entry : entries) {
        entry->get().visit_near(*ranges, [&](std::size_t, std::size_t count) { rows += count; });
        if (rows >= long_read_rows_) return true;
    }
    return false;
}

void push_store::read_found(const std::string & table,
                            const std::function<std::vector<std::string>()> & names,
                            const time::interval_list * ranges,
                            const std::function<void(std::span<const stored_shard * const>)> & read) const
{
    read_states states;
    std::function<void(const std::string &)> pause;
    {
        const std::shared_lock lock{mutex_};
        states = read_entries(table, names(), ranges);
        pause = read_pause_;
    }
    if (pause) pause(table);
    if (states.long_read)
        run_at_lower_priority([&] { read(states.shards); });
    else
        read(states.shards);
}

void push_store::read(const std::string & table,
                      const std::function<void(std::span<const stored_shard * const>)> & read) const
{
    read_found(
        table, [&] { return index_.entries(table); }, nullptr, read);
}

void push_store::read(const std::string & table, const time::interval_list & ranges,
                      const std::function<void(std::span<const stored_shard * const>)> & read) const
{
    read_found(
        table, [&] { return index_.entries(table, ranges); }, &ranges, read);
}

void push_store::read(const std::string & table, const time::interval_list & ranges, const yvo::id & routed,
                      const std::function<void(std::span<const stored_shard * const>)> & read) const
{
    read_found(
        table,
        [&] {
            auto names = index_.entries(table, ranges);
            std::erase_if(names, [&](const std::string & name) { return compute_alias_id(name) != routed; });
            return names;
        },
        &ranges, read);
}

void push_store::read_runs(const std::string & table, const time::interval_list & ranges,
                           const std::function<void(std::span<const shard_versions::row_run>)> & read) const
{
    std::vector<shard_versions::row_run> runs;
    std::vector<std::shared_ptr<const stored_shard>> kept;
    const std::shared_lock lock{mutex_};
    // A read without a stamp has seen every commit: it reads the entries as
    // they are.
    const auto seen = commits_seen(table).value_or(std::numeric_limits<std::uint64_t>::max());
    for (const auto & name : index_.entries(table, ranges)) {
        auto state = versions_.runs_at(name, shards_.at(name).get(), seen);
        if (state.what == shard_versions::found::kind::lost) throw stale_read{};
        runs.insert(runs.end(), state.runs.begin(), state.runs.end());
        kept.insert(kept.end(), std::make_move_iterator(state.kept.begin()),
                    std::make_move_iterator(state.kept.end()));
    }
    read(runs);
}

void push_store::set_read_pause(std::function<void(const std::string & table)> pause)
{
    const std::lock_guard lock{mutex_};
    read_pause_ = std::move(pause);
}

void push_store::set_commit_pause(std::function<void()> pause)
{
    const std::lock_guard lock{mutex_};
    commit_pause_ = std::move(pause);
}

void push_store::set_long_read_rows(std::size_t rows)
{
    const std::lock_guard lock{mutex_};
    long_read_rows_ = rows;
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
    const std::shared_lock lock{mutex_};
    std::vector<std::string> names;
    for (auto & name : index_.entries(table))
        if (shards_.at(name).get().size() != 0) names.push_back(std::move(name));
    return names;
}

std::vector<std::int64_t> push_store::shard_starts(const std::string & table) const
{
    const std::shared_lock lock{mutex_};
    std::vector<std::int64_t> starts;
    index_.visit_by_start(table, [&](std::int64_t start_ms, const std::string & name) {
        if (shards_.at(name).get().size() != 0 && (starts.empty() || starts.back() != start_ms))
            starts.push_back(start_ms);
    });
    return starts;
}

std::size_t push_store::entry_count(const std::string & table) const
{
    const std::shared_lock lock{mutex_};
    return index_.entries(table).size();
}

std::size_t push_store::kept_versions() const
{
    const std::shared_lock lock{mutex_};
    return versions_.size();
}

std::size_t push_store::kept_version_rows() const
{
    const std::shared_lock lock{mutex_};
    return versions_.copied_rows();
}

void push_store::drop_unneeded_versions(read_snapshots & reads)
{
    const std::lock_guard lock{mutex_};
    versions_.drop_unneeded(reads);
}

std::size_t push_store::held() const
{
    const std::shared_lock lock{mutex_};
    return held_.size();
}

std::vector<logged_push> push_store::log() const
{
    const std::shared_lock lock{mutex_};
    return log_;
}

void push_store::log_refused(const chord::chord_carrier_request & request, yvo_error_t refused)
{
    const std::lock_guard lock{mutex_};
    if (discard_ || !logging_) return;
    decoded_batch_push message;
    const bool decoded = !protocol::ts::decode_batch_push(
        {request.payload.data, static_cast<std::size_t>(request.payload.size)}, message);
    stored_shard rows;
    const bool counted = decoded && shard_of_push(message, rows);
    note(logged(request, decoded ? &message : nullptr, counted ? rows.size() : 0, refused));
}

} // namespace yvo::test_node
