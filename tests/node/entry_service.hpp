#pragma once

// The single-entry operations and transaction state changes of a test node,
// kept in memory: blobs and integers put, read, updated, added to and
// removed, and per transaction identity the participants the node saw and
// the state changes it received. The node's plain choices: writes apply at
// once whether or not they belong to a transaction, and a transaction is
// "open" on a node from its first stamped write until a commit, direct
// commit or rollback reaches it there.

#include "client/errors/map_error.hpp"
#include "node/push_store.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/codec.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/payload_header.hpp"
#include "serialization/record_codec.hpp"
#include "util/buffer.hpp"

#include <yvo/error.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace yvo::test_node {

class entry_service
{
  public:
    struct stored
    {
        std::uint8_t type = 0; // 0 blob, 1 integer
        std::string bytes;
        std::int64_t integer = 0;
    };

    struct state_change
    {
        std::string alias;
        protocol::transaction_transition transition;
    };

    // Fault switch: refuse precommits with this error (0: accept).
    yvo_error_t refuse_precommit = yvo_e_ok;

    // Answers one carrier request; `content` receives the bytes the reply's
    // content must view (the caller keeps them alive).
    chord::chord_carrier_reply answer(const chord::chord_carrier_request & request, std::string & content)
    {
        const std::lock_guard lock{_mutex};
        chord::chord_carrier_reply reply;
        reply.request_id = request.request_id;
        reply.uuid = request.uuid;
        const yvo_error_t outcome = apply(request, reply.result, content);
        reply.result.error = client::map_error(outcome);
        return reply;
    }

    // Transactions that a stamped write opened and nothing closed yet.
    std::size_t open_transactions() const
    {
        const std::lock_guard lock{_mutex};
        return _open.size();
    }

    std::vector<state_change> state_changes() const
    {
        const std::lock_guard lock{_mutex};
        return _changes;
    }

    // The rows this node stores from batch pushes, and what it received.
    std::vector<pushed_row> pushed_rows(const std::string & table) const
    {
        const std::lock_guard lock{_mutex};
        return _pushes.rows(table);
    }
    std::vector<std::string> pushed_shards(const std::string & table) const
    {
        const std::lock_guard lock{_mutex};
        return _pushes.shards(table);
    }
    std::map<std::uint16_t, std::size_t> push_messages() const
    {
        const std::lock_guard lock{_mutex};
        return _pushes.received();
    }
    std::size_t held_pushes() const
    {
        const std::lock_guard lock{_mutex};
        return _pushes.held();
    }
    // The largest push payload the node takes (0: any).
    void set_max_incoming(std::uint64_t bytes)
    {
        const std::lock_guard lock{_mutex};
        _pushes.max_incoming = bytes;
    }

    bool contains(const std::string & alias) const
    {
        const std::lock_guard lock{_mutex};
        return _entries.contains(alias);
    }

  private:
    template <typename Message>
    static bool decode(const chord::chord_carrier_request & request, Message & message)
    {
        serialization::read_view input{request.payload.data, static_cast<std::size_t>(request.payload.size)};
        protocol::payload_header header;
        if (serialization::decode(input, header) || header.number != Message::number) return false;
        return !serialization::decode(input, message);
    }

    static std::string name_of(const boost::asio::const_buffer & name)
    {
        std::string text{static_cast<const char *>(name.data()), name.size()};
        if (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }

    static std::string bytes_of(const boost::asio::const_buffer & bytes)
    {
        return {static_cast<const char *>(bytes.data()), bytes.size()};
    }

    std::uint16_t number_of(const chord::chord_carrier_request & request) const
    {
        if (request.payload.size < 2) return 0;
        return static_cast<std::uint16_t>(request.payload.data[0] | (request.payload.data[1] << 8));
    }

    void note_participant(const chord::chord_carrier_request & request)
    {
        if (!(request.uuid == yvo::uuid{})) _open.insert(key_of(request.uuid));
    }

    static std::string key_of(const yvo::uuid & uuid)
    {
        return fmt::format("{}.{}.{}.{}", uuid.time.tv_sec, uuid.time.tv_nsec, yvo::to_string(uuid.id),
                           uuid.discriminator);
    }

    template <typename Message>
    yvo_error_t put(const chord::chord_carrier_request & request, std::uint8_t type, bool update,
                    protocol::result & result)
    {
        Message message;
        if (!decode(request, message)) return yvo_e_invalid_argument;
        const std::string alias = name_of(message.name);
        const auto found = _entries.find(alias);
        if (found != _entries.end() && !update) return yvo_e_alias_already_exists;
        if (found != _entries.end() && found->second.type != type) return yvo_e_incompatible_type;
        stored & entry = _entries[alias];
        entry.type = type;
        if constexpr (std::is_same_v<decltype(message.value), std::int64_t>)
            entry.integer = message.value;
        else
            entry.bytes = bytes_of(message.value);
        result.value = found == _entries.end() ? 1 : 0;
        note_participant(request);
        return yvo_e_ok;
    }

    yvo_error_t apply(const chord::chord_carrier_request & request, protocol::result & result,
                      std::string & content)
    {
        namespace p = protocol;
        switch (number_of(request)) {
        case p::common::get::number: {
            p::common::get message;
            if (!decode(request, message)) return yvo_e_invalid_argument;
            const auto found = _entries.find(name_of(message.name));
            if (found == _entries.end()) return yvo_e_alias_not_found;
            const stored & entry = found->second;
            if (message.entry_type == 255) {
                content.assign(1, static_cast<char>(entry.type == 1 ? 1 : 2));
                if (entry.type == 1)
                    content.append(reinterpret_cast<const char *>(&entry.integer), 8);
                else
                    content.append(1, '\x04')
                        .append(1, static_cast<char>(entry.bytes.size()))
                        .append(entry.bytes);
                return yvo_e_ok;
            }
            if (message.entry_type != entry.type) return yvo_e_incompatible_type;
            if (entry.type == 1)
                result.value = static_cast<std::uint64_t>(entry.integer);
            else
                content = entry.bytes;
            return yvo_e_ok;
        }
        case p::common::set_transaction_state::number: {
            p::common::set_transaction_state message;
            if (!decode(request, message)) return yvo_e_invalid_argument;
            const auto transition = static_cast<p::transaction_transition>(message.byte);
            _changes.push_back({name_of(message.name), transition});
            if (transition == p::transaction_transition::precommit) return refuse_precommit;
            if (transition == p::transaction_transition::rollback)
                _pushes.rollback(key_of(request.uuid), name_of(message.name));
            else
                _pushes.commit(key_of(request.uuid), name_of(message.name));
            if (transition != p::transaction_transition::precommit) _open.erase(key_of(request.uuid));
            return yvo_e_ok;
        }
        case p::common::remove::number: {
            p::common::remove message;
            if (!decode(request, message)) return yvo_e_invalid_argument;
            if (_entries.erase(name_of(message.name)) == 0) return yvo_e_alias_not_found;
            note_participant(request);
            content.assign("\x00\x80", 2);
            return yvo_e_ok;
        }
        case p::common::remove_by_affix::number:
            return yvo_e_ok;
        case p::blob::put::number:
            return put<p::blob::put>(request, 0, false, result);
        case p::blob::update::number:
            return put<p::blob::update>(request, 0, true, result);
        case p::integer::put::number:
            return put<p::integer::put>(request, 1, false, result);
        case p::integer::update::number:
            return put<p::integer::update>(request, 1, true, result);
        case p::integer::add::number: {
            p::integer::add message;
            if (!decode(request, message)) return yvo_e_invalid_argument;
            const auto found = _entries.find(name_of(message.name));
            if (found == _entries.end()) return yvo_e_alias_not_found;
            if (found->second.type != 1) return yvo_e_incompatible_type;
            found->second.integer =
                static_cast<std::int64_t>(static_cast<std::uint64_t>(found->second.integer) +
                                          static_cast<std::uint64_t>(message.value));
            result.value = static_cast<std::uint64_t>(found->second.integer);
            note_participant(request);
            return yvo_e_ok;
        }
        case p::ts::batch_push::number:
        case p::ts::batch_push_truncate::number:
        case p::ts::batch_push_async::number: {
            const bool stamped = !(request.uuid == yvo::uuid{});
            if (stamped) note_participant(request);
            return _pushes.apply(request, stamped ? key_of(request.uuid) : std::string{});
        }
        default:
            return yvo_e_not_implemented;
        }
    }

    mutable std::mutex _mutex;
    std::map<std::string, stored> _entries;
    std::set<std::string> _open;
    std::vector<state_change> _changes;
    push_store _pushes;
};

} // namespace yvo::test_node
