#include "client/tables/ttl_move_marker.hpp"

#include "client/entries/blobs.hpp"
#include "client/entries/entry_change.hpp"
#include "client/entries/entry_treatments.hpp"
#include "client/entries/metadata.hpp"
#include "client/entries/single_request.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/grouped_requests.hpp"
#include "errors/api_exception.hpp"
#include "errors/error_string.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "records/entries/bucket_names.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/kernel/entry_metadata_codec.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "serialization/protocol/blob_messages.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/ts/get_columns.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>

namespace yvo::client {

namespace {

using clock = std::chrono::system_clock;

constexpr std::uint8_t marker_format = 1;
constexpr std::size_t marker_size = 1 + 16 + 8;
constexpr auto blob_type = static_cast<std::uint8_t>(kernel::entry_type::blob);
// Attempts at claiming a marker that other clients change meanwhile.
constexpr int claim_attempts = 16;

struct marker_fields
{
    ttl_move_owner::identity owner{};
    std::int64_t until_ns = 0;
};

std::string marker_bytes(const ttl_move_owner::identity & owner, std::int64_t until_ns)
{
    std::string bytes(marker_size, '\0');
    bytes[0] = static_cast<char>(marker_format);
    std::memcpy(bytes.data() + 1, owner.data(), owner.size());
    for (int i = 0; i < 8; ++i)
        bytes[17 + static_cast<std::size_t>(i)] =
            static_cast<char>(static_cast<std::uint64_t>(until_ns) >> (8 * i));
    return bytes;
}

// None for bytes of another shape: such a marker has no mover to wait for.
std::optional<marker_fields> read_fields(const std::string & bytes)
{
    if (bytes.size() != marker_size || static_cast<std::uint8_t>(bytes[0]) != marker_format)
        return std::nullopt;
    marker_fields fields;
    std::memcpy(fields.owner.data(), bytes.data() + 1, fields.owner.size());
    std::uint64_t until = 0;
    for (int i = 0; i < 8; ++i)
        until |=
            static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[17 + static_cast<std::size_t>(i)]))
            << (8 * i);
    fields.until_ns = static_cast<std::int64_t>(until);
    return fields;
}

std::int64_t ns_of(clock::time_point when) noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

alias<const char *> viewed(const alias<> & entry) noexcept
{
    return {entry.id, entry.name.c_str()};
}

change_words marker_change(const alias<> & marker, std::string_view may_have)
{
    return entry_change("Writing", "blob", viewed(marker), may_have);
}

// A treatment that reads the status alone (a swap's reply carries the
// bytes it did not match, which nobody needs here).
yvo_error_t status_of_reply(const protocol::result & reply)
{
    return map_error(reply.error, yvo_e_origin_system_remote);
}

} // namespace

yvo_error_t read_move_marker(node_client_base & handle, const alias<> & marker,
                             std::optional<std::string> & content)
{
    content.reset();
    std::array<std::byte, 64> bytes{};
    std::size_t size = bytes.size();
    const protocol::common::get request{{}, alias_bytes(marker), 0, 0, blob_type};
    const yvo_error_t code =
        send_single_request(handle, marker.id, request, copy_content{bytes.data(), &size});
    if (code == yvo_e_alias_not_found) return yvo_e_ok;
    // A marker of a size no mover writes is another shape: it is read as
    // such, never as none.
    if (code == yvo_e_buffer_too_small) {
        content.emplace(size, '\0');
        return yvo_e_ok;
    }
    if (is_failure(code)) return code;
    content.emplace(reinterpret_cast<const char *>(bytes.data()), size);
    return yvo_e_ok;
}

namespace {

// Sends `request`, a write of the marker alone: its answer, or, when that
// was lost, what the marker holds now tells whether it went through
// (`went`): ok, yvo_e_unmatched_content, or the failure of that reading.
template <class Request, class Went>
yvo_error_t write_marker(node_client_base & handle, const alias<> & marker, const Request & request,
                         std::string_view may_have, Went went)
{
    const auto written =
        send_single_write(handle, marker.id, marker_change(marker, may_have), request, status_of_reply);
    if (!written.unknown()) return written.code;
    std::optional<std::string> now;
    if (const yvo_error_t read = read_move_marker(handle, marker, now); is_failure(read)) return read;
    return went(now) ? yvo_e_ok : yvo_e_unmatched_content;
}

} // namespace

move_claim::move_claim(node_client_base & handle, const alias<> & table)
    : handle_{handle}, table_{table}, marker_{compute_ts_move_marker_alias(slice{table.name})}
{
}

move_claim::~move_claim()
{
    if (held_) finish(false);
}

yvo_error_t move_claim::swap(const std::string & expected, const std::string & next)
{
    const protocol::blob::compare_and_swap request{
        {}, alias_bytes(marker_), {next.data(), next.size()}, {expected.data(), expected.size()}, {}};
    return write_marker(handle_, marker_, request, "the marker may have been written",
                        [&](const std::optional<std::string> & now) { return now == next; });
}

yvo_error_t move_claim::remove()
{
    // One request to the marker's node: an entry of the library's own has
    // no tag link to take out on every node, and a removal that waited for
    // every node (one stopped among them) would leave the marker.
    const protocol::common::remove_if request{
        alias_bytes(marker_), {content_.data(), content_.size()}, blob_type};
    return write_marker(handle_, marker_, request, "the marker may have been removed",
                        [](const std::optional<std::string> & now) { return !now; });
}

outcome move_claim::started(const std::string & mine, clock::time_point now)
{
    content_ = mine;
    renewed_ = now;
    held_ = true;
    handle_.ttl_moves().forget_settled(table_.id);
    // Before any shard is read: a removal that read the former generation
    // before its requests and reads this one after them was met by the move.
    // The claim's bytes name this mover and this start alone.
    const alias<> generation = compute_ts_move_generation_alias(slice{table_.name});
    const auto raised = blob_update(handle_, viewed(generation), {mine.data(), mine.size()}, {});
    if (raised.made()) {
        raised_ = mine;
        return outcome::done();
    }
    finish(false);
    // A generation that may have been raised only makes a removal check its
    // table again: nothing the caller asked for stands, whatever the code
    // of that write would say, and what became of that inner entry is
    // nothing the caller can act on.
    return outcome::not_done(
        raised.unknown() ? yvo_e_unstable_cluster : raised.code,
        fmt::format("Could not start moving the rows of table '{}' to the buckets of its time to live ({}): "
                    "nothing was moved.",
                    table_.name,
                    raised.unknown() ? std::string{"the answer to the move's first write was lost"}
                                     : error_string(raised.code)));
}

outcome move_claim::started_if_unmoved(const std::string & mine, clock::time_point now,
                                       const std::optional<std::string> & listed_at)
{
    content_ = mine;
    renewed_ = now;
    held_ = true;
    // While this claim holds the marker no move starts, and every move
    // raised the generation before it read a bucket: one that left it as
    // the caller's listing found it moved nothing since.
    std::optional<std::string> generation;
    const yvo_error_t read =
        read_move_marker(handle_, compute_ts_move_generation_alias(slice{table_.name}), generation);
    if (!is_failure(read) && generation == listed_at) return started(mine, now);
    // The marker made now stood for no move: it goes, the generation as it
    // was.
    finish(true);
    if (is_failure(read))
        return outcome::not_done(read, fmt::format("Could not read the move generation of table '{}' ({})",
                                                   table_.name, error_string(read)));
    return outcome::not_done(yvo_e_alias_not_found);
}

marker_reading read_marker_state(node_client_base & handle, const yvo::id & table,
                                 const std::optional<std::string> & bytes)
{
    marker_reading reading;
    if (!bytes) {
        handle.ttl_moves().forget_marker(table);
        return reading;
    }
    const auto fields = read_fields(*bytes);
    using enum marker_reading::mover;
    if (!fields || fields->until_ns == 0) {
        reading.state = stopped;
        return reading;
    }
    // The calls of this handle take turns (ttl_move_turn): a marker naming
    // it was left by a call that ended, or by a claim whose answer was lost.
    if (fields->owner == handle.ttl_moves().id()) {
        reading.state = own;
        return reading;
    }
    // Judged by what this handle saw, never by the time the marker claims.
    const auto unchanged = handle.ttl_moves().unchanged_for(table, *bytes);
    const auto lease = handle.ttl_moves().marker_lease();
    if (unchanged >= lease) {
        reading.state = stopped;
        return reading;
    }
    reading.state = live;
    reading.left = lease - unchanged;
    return reading;
}

namespace {

// The bytes of each of a few blobs, by a request's position: none for a
// blob that is not there.
struct blob_slots_policy
{
    perf_tracker & tracker;
    std::vector<std::optional<std::string>> & contents;
    std::vector<yvo_error_t> & codes;
    std::mutex mutex{};

    boost::system::error_code on_success(const aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &)
    {
        const std::lock_guard lock{mutex};
        for (std::size_t i = 0; i < replies.size() && i < batch.requests.size(); ++i) {
            record_profile(tracker, replies[i].result);
            const auto at = static_cast<std::size_t>(batch.requests[i].request_id);
            if (at >= contents.size()) return make_error_code(boost::system::errc::bad_message);
            const yvo_error_t code = map_error(replies[i].result.error, yvo_e_origin_system_remote);
            codes[at] = code == yvo_e_alias_not_found ? yvo_e_ok : code;
            if (is_failure(code)) continue;
            const auto & content = replies[i].result.content;
            contents[at].emplace(reinterpret_cast<const char *>(content.data()), content.size());
        }
        return {};
    }
};

// The generation and the marker of a table's moves, and with `reads` its
// definition and that entry's description, asked of their nodes at once.
struct move_entries
{
    std::optional<std::string> generation;
    std::optional<std::string> marker;
    std::optional<std::string> definition;
    std::optional<std::string> description;
};

yvo_error_t read_move_entries(node_client_base & handle, const alias<> & table, move_watch_reads reads,
                              bool with_marker, move_entries & read)
{
    // The marker's name is hashed only when it is read.
    std::array<alias<>, 2> entries{compute_ts_move_generation_alias(slice{table.name})};
    if (with_marker) entries[1] = compute_ts_move_marker_alias(slice{table.name});
    const std::size_t watched = with_marker ? entries.size() : 1;
    const bool definition = reads == move_watch_reads::with_definition;
    const bool stamp = definition || reads == move_watch_reads::with_definition_stamp;
    const std::size_t described_at = watched + (definition ? 1 : 0);
    const std::size_t count = described_at + (stamp ? 1 : 0);
    transaction_token token;
    if (const auto code =
            token.initialize(handle, entries[watched - 1].id, ring_mapping::cached, uuid_generation::none);
        is_failure(code))
        return code;
    batch_token batch{token};
    const auto queue = [&](const std::string & name, auto && carrier) -> yvo_error_t {
        auto [error, carried, owner] = std::move(carrier);
        if (error) return map_error(error, yvo_e_origin_system_local);
        batch.buffers.push_back(std::move(owner));
        if (const auto queued = queue_operation_grouped(std::string{name}, std::move(carried), batch, count))
            return map_error(queued, yvo_e_origin_system_local);
        return yvo_e_ok;
    };
    for (std::size_t k = 0; k < watched; ++k) {
        const protocol::common::get request{{}, alias_bytes(entries[k]), 0, 0, blob_type};
        if (const yvo_error_t queued =
                queue(entries[k].name,
                      make_carrier_request(entries[k].id, request, {}, k, {}, chord::carrier_type::none));
            is_failure(queued))
            return queued;
    }
    if (definition) {
        protocol::ts::get_columns request;
        if (!table.name.empty()) request.table = {table.name.data(), table.name.size() + 1};
        if (const yvo_error_t queued = queue(table.name, make_carrier_request(table.id, request, {}, watched,
                                                                              {}, chord::carrier_type::none));
            is_failure(queued))
            return queued;
    }
    if (stamp) {
        protocol::common::get_metadata described;
        described.name = alias_bytes(table);
        if (const yvo_error_t queued =
                queue(table.name, make_carrier_request(table.id, described, {}, described_at, {},
                                                       chord::carrier_type::none));
            is_failure(queued))
            return queued;
    }
    std::vector<std::optional<std::string>> contents(count);
    std::vector<yvo_error_t> codes(count, yvo_e_ok);
    blob_slots_policy policy{handle.perf(), contents, codes};
    if (const auto error = run_requests_grouped(handle, batch, policy))
        return handle.invalidate_on_error(error);
    for (const auto code : codes)
        if (is_failure(code)) return code;
    read.generation = std::move(contents[0]);
    if (with_marker) read.marker = std::move(contents[1]);
    if (definition) read.definition = std::move(contents[watched]);
    if (stamp) read.description = std::move(contents[described_at]);
    return yvo_e_ok;
}

// The names a definition gives the table's buckets; none for bytes that are
// not one (the write that reads the table afresh tells of it).
std::optional<ttl_move_owner::bucket_layout> layout_of(const std::optional<std::string> & definition)
{
    if (!definition || definition->empty()) return std::nullopt;
    serialization::read_view content{reinterpret_cast<const std::byte *>(definition->data()),
                                     definition->size()};
    kernel::ts_root schema;
    if (serialization::versioned_codec<kernel::ts_root>::decode(content, schema)) return std::nullopt;
    return ttl_move_owner::bucket_layout::of(schema);
}

// The stamp of the definition's last write; zero when none came.
yvo::uuid written_at(const std::optional<std::string> & description)
{
    if (!description || description->empty()) return {};
    serialization::read_view content{reinterpret_cast<const std::byte *>(description->data()),
                                     description->size()};
    kernel::entry_metadata metadata;
    if (serialization::decode(content, metadata)) return {};
    return metadata.last_modification;
}

// The watch from entries read; `marker` tells whether the marker was among
// them.
move_watch watch_of(node_client_base & handle, const alias<> & table, move_entries & read, bool marker)
{
    move_watch watch;
    watch.generation = std::move(read.generation);
    watch.layout = layout_of(read.definition);
    watch.defined_at = written_at(read.description);
    if (!marker) return watch;
    const auto reading = read_marker_state(handle, table.id, read.marker);
    watch.unfinished = reading.state != marker_reading::mover::none;
    watch.moving = reading.state == marker_reading::mover::live;
    watch.left = reading.left;
    return watch;
}

move_watch unread_watch(yvo_error_t failed)
{
    move_watch watch;
    watch.read = false;
    watch.failure = failed;
    return watch;
}

} // namespace

move_watch read_move_watch(node_client_base & handle, const alias<> & table, move_watch_reads reads)
{
    move_entries read;
    if (const yvo_error_t failed = read_move_entries(handle, table, reads, true, read); is_failure(failed))
        return unread_watch(failed);
    return watch_of(handle, table, read, true);
}

move_watch read_move_watch_since(node_client_base & handle, const alias<> & table, move_watch_reads reads,
                                 const std::optional<std::string> & calm)
{
    move_entries read;
    if (const yvo_error_t failed = read_move_entries(handle, table, reads, false, read); is_failure(failed))
        return unread_watch(failed);
    if (read.generation == calm) return watch_of(handle, table, read, false);
    // A move started since: whether it is still under way is the marker's.
    const alias<> marker = compute_ts_move_marker_alias(slice{table.name});
    if (const yvo_error_t failed = read_move_marker(handle, marker, read.marker); is_failure(failed))
        return unread_watch(failed);
    return watch_of(handle, table, read, true);
}

move_watch move_watch_before(node_client_base & handle, const alias<> & table)
{
    auto calm = handle.ttl_moves().calm_generation(table.id);
    if (!calm) return read_move_watch(handle, table);
    move_watch watch;
    watch.generation = std::move(*calm);
    return watch;
}

move_watch read_move_watch_after(node_client_base & handle, const alias<> & table)
{
    return read_move_watch_after(handle, table, std::nullopt);
}

move_watch read_move_watch_after(node_client_base & handle, const alias<> & table,
                                 const std::optional<std::optional<std::string>> & read_beside)
{
    const auto calm = handle.ttl_moves().calm_generation(table.id);
    move_watch watch;
    if (calm && read_beside == calm)
        watch.generation = *calm;
    else
        watch = calm ? read_move_watch_since(handle, table, move_watch_reads::moves, *calm)
                     : read_move_watch(handle, table);
    if (watch.read && !watch.unfinished)
        handle.ttl_moves().note_calm(table.id, watch.generation);
    else
        handle.ttl_moves().forget_settled(table.id);
    return watch;
}

std::chrono::steady_clock::time_point move_wait_deadline(const node_client_base & handle)
{
    return std::chrono::steady_clock::now() +
           std::chrono::milliseconds{std::max<std::int64_t>(handle.grouped_timeout_ms(), 0)};
}

namespace {

network::call_clock::time_point bound_of_call(const node_client_base & handle)
{
    return network::within_call(network::call_clock::now() + handle.call_timeout());
}

// None outside a bounded call: the steps are bounded as any other then.
std::optional<network::call_clock::time_point> ending_of_call(const node_client_base & handle)
{
    const auto deadline = network::call_deadline();
    if (!deadline) return std::nullopt;
    const auto grace =
        std::min<std::chrono::milliseconds>(handle.call_timeout() / 4, std::chrono::seconds{2});
    return std::max(*deadline, network::call_clock::now()) + grace;
}

} // namespace

move_call_bound::move_call_bound(const node_client_base & handle) : scope_{bound_of_call(handle)} {}

move_ending_grace::move_ending_grace(const node_client_base & handle) : scope_{ending_of_call(handle)} {}

bool move_call_over() noexcept
{
    const auto deadline = network::call_deadline();
    return deadline && network::call_clock::now() >= *deadline;
}

move_watch wait_for_other_mover(node_client_base & handle, const alias<> & table,
                                std::chrono::steady_clock::time_point deadline)
{
    auto pause = std::chrono::milliseconds{5};
    for (;;) {
        move_watch watch = read_move_watch(handle, table);
        if (!watch.read || !watch.moving) return watch;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return watch;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds{200});
    }
}

outcome move_claim::claim(fresh made, std::optional<std::chrono::steady_clock::time_point> until,
                          const std::optional<std::optional<std::string>> & listed_at)
{
    const auto & self = handle_.ttl_moves().id();
    // Another client's move is waited for within the handle's time-out: a
    // move takes milliseconds a few shards.
    const auto deadline = until.value_or(move_wait_deadline(handle_));
    auto pause = std::chrono::milliseconds{5};
    for (int attempt = 0; attempt < claim_attempts;) {
        std::optional<std::string> found;
        if (const yvo_error_t read = read_move_marker(handle_, marker_, found); is_failure(read))
            return outcome::not_done(
                read, fmt::format("Could not read the marker of table '{}' ({})", table_.name, marker_.name));
        const auto now = clock::now();
        const std::string mine = marker_bytes(self, ns_of(now + handle_.ttl_moves().marker_lease()));
        if (!found) {
            handle_.ttl_moves().forget_marker(table_.id);
            if (made == fresh::never) return outcome::not_done(yvo_e_alias_not_found);
            const auto put = blob_put(handle_, viewed(marker_), {mine.data(), mine.size()}, {});
            if (put.made()) return listed_at ? started_if_unmoved(mine, now, *listed_at) : started(mine, now);
            // Made by another mover meanwhile, or maybe by this put: the
            // next read tells.
            ++attempt;
            if (put.code == yvo_e_alias_already_exists || put.unknown()) continue;
            return outcome::not_done(put.code, put.known);
        }
        if (made == fresh::until_one_seen) made = fresh::never;
        const auto reading = read_marker_state(handle_, table_.id, found);
        if (reading.state == marker_reading::mover::live) {
            // The marker is read again only while the call has time left to
            // hear the answer: the last pause that would end at the deadline
            // is not made.
            if (std::chrono::steady_clock::now() + pause < deadline) {
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, std::chrono::milliseconds{200});
                continue;
            }
            return outcome::not_done(
                yvo_e_resource_locked,
                fmt::format(
                    "Another client is moving the rows of table '{}' to the buckets of its time to "
                    "live (its marker {} still changed within the handle's time-out; a marker left "
                    "unchanged for {} s is taken over, this one in {} s at the latest): run the "
                    "statement again once it is done.",
                    table_.name, marker_.name,
                    std::chrono::ceil<std::chrono::seconds>(handle_.ttl_moves().marker_lease()).count(),
                    std::chrono::ceil<std::chrono::seconds>(reading.left).count()));
        }
        ++attempt;
        const yvo_error_t swapped = swap(*found, mine);
        if (swapped == yvo_e_ok) {
            took_over_ = true;
            return started(mine, now);
        }
        if (swapped == yvo_e_unmatched_content || swapped == yvo_e_alias_not_found) continue;
        return outcome::not_done(swapped, fmt::format("Could not take over the marker of table '{}' ({})",
                                                      table_.name, marker_.name));
    }
    return outcome::not_done(
        yvo_e_resource_locked,
        fmt::format(
            "The marker of table '{}' ({}) changed at each of {} attempts to claim it: another client "
            "is moving the table's rows; run the statement again once it is done.",
            table_.name, marker_.name, claim_attempts));
}

yvo_error_t move_claim::keep()
{
    if (!held_) return yvo_e_resource_locked;
    const auto now = clock::now();
    const auto lease = handle_.ttl_moves().marker_lease();
    if (now - renewed_ < lease / 3) return yvo_e_ok;
    const std::string next = marker_bytes(handle_.ttl_moves().id(), ns_of(now + lease));
    const yvo_error_t swapped = swap(content_, next);
    if (swapped == yvo_e_ok) {
        content_ = next;
        renewed_ = now;
        return yvo_e_ok;
    }
    if (swapped == yvo_e_unmatched_content || swapped == yvo_e_alias_not_found) {
        // Another mover took over: this one must not go on beside it.
        held_ = false;
        return yvo_e_resource_locked;
    }
    return swapped;
}

bool move_claim::finish(bool moved) noexcept
{
    if (!held_) return true;
    held_ = false;
    try {
        const move_ending_grace ending{handle_};
        if (moved) {
            // A marker whose removal fails stays, stopped: the next writer
            // or mover takes it over at once and removes it.
            const yvo_error_t removed = remove();
            if (removed == yvo_e_ok) return true;
            log::emit(log::level::warning, "the marker {} of a finished move could not be removed: {}",
                      marker_.name, error_string(removed));
        }
        // A stopped mover's marker is taken over at once by any client; one
        // that no longer holds this claim's bytes is gone or another's.
        const yvo_error_t released = swap(content_, marker_bytes(handle_.ttl_moves().id(), 0));
        return released == yvo_e_ok || released == yvo_e_unmatched_content ||
               released == yvo_e_alias_not_found;
    } catch (...) {
        log::emit(log::level::warning, "the marker {} of a move could not be released", marker_.name);
    }
    return false;
}

} // namespace yvo::client
