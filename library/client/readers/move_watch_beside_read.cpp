#include "client/readers/move_watch_beside_read.hpp"

#include "client/readers/definition_beside_read.hpp"
#include "client/requests/carrier_request.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "records/entries/bucket_names.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include <algorithm>

namespace yvo::client {

void move_watch_beside_read::watch(const yvo::alias<> & table)
{
    auto entry = compute_ts_move_generation_alias(slice{table.name});
    const std::lock_guard lock{mutex_};
    entry_ = std::move(entry);
    queued_ = false;
    read_.reset();
}

void move_watch_beside_read::forget()
{
    const std::lock_guard lock{mutex_};
    entry_.reset();
    queued_ = false;
    read_.reset();
}

void move_watch_beside_read::stop_asking()
{
    const std::lock_guard lock{mutex_};
    entry_.reset();
}

namespace {

bool holds_rows(const aliased_batch & group)
{
    return std::any_of(group.requests.begin(), group.requests.end(),
                       [](const chord::chord_carrier_request & request) {
                           return request.request_id != definition_request_id;
                       });
}

} // namespace

void move_watch_beside_read::queue_where(batch_token & token, bool behind_rows)
{
    std::optional<yvo::alias<>> entry;
    {
        const std::lock_guard lock{mutex_};
        if (!entry_ || queued_) return;
        entry = entry_;
    }
    const auto & ring = token.transaction.ring;
    const auto owner = ring.find_successor(entry->id);
    if (owner == ring.arcs.end()) return;
    auto found = token.groups.find(owner->center.reference);
    if (behind_rows && (found == token.groups.end() || !holds_rows(found->second))) return;
    if (found == token.groups.end()) found = token.groups.try_emplace(owner->center.reference).first;
    // Plain, as asked alone: no transaction's identity, no properties. The
    // payload is a copy of the name and its terminating zero.
    const protocol::common::get request{{},
                                        {entry->name.c_str(), entry->name.size() + 1},
                                        0,
                                        0,
                                        static_cast<std::uint8_t>(kernel::entry_type::blob)};
    auto [error, carried, payload] =
        make_carrier_request(entry->id, request, {}, move_watch_request_id, {}, chord::carrier_type::none);
    if (error) return;
    token.buffers.push_back(std::move(payload));
    found->second.aliases.push_back(entry->name);
    found->second.requests.push_back(std::move(carried));
    const std::lock_guard lock{mutex_};
    queued_ = true;
}

void move_watch_beside_read::queue(batch_token & token)
{
    queue_where(token, true);
}

bool move_watch_beside_read::waiting() const
{
    const std::lock_guard lock{mutex_};
    return entry_ && !queued_;
}

void move_watch_beside_read::queue_after_answers(batch_token & token)
{
    queue_where(token, false);
}

bool move_watch_beside_read::take(const chord::chord_carrier_reply & reply)
{
    if (reply.request_id != move_watch_request_id) return false;
    std::optional<std::optional<std::string>> reading;
    const yvo_error_t code = map_error(reply.result.error, yvo_e_origin_system_remote);
    if (code == yvo_e_alias_not_found)
        reading.emplace();
    else if (!is_failure(code))
        reading.emplace(std::in_place, reinterpret_cast<const char *>(reply.result.content.data()),
                        reply.result.content.size());
    const std::lock_guard lock{mutex_};
    if (queued_) read_ = std::move(reading);
    return true;
}

std::optional<std::optional<std::string>> move_watch_beside_read::generation() const
{
    const std::lock_guard lock{mutex_};
    return read_;
}

} // namespace yvo::client
