// The single-entry operations and transaction state changes, answered from
// the node's entry store. The node's plain choices: writes apply at once
// whether or not they belong to a transaction (a rollback takes back the
// entries, tables and buckets its stamped writes created and puts back
// those its stamped removals took away, but for those another client's
// write changed since: later_writes.hpp), and a transaction is "open" on a
// node from its first stamped write until a commit, direct commit or
// rollback reaches it there.

#include "node/answers/alias_text.hpp"
#include "node/answers/answer_table.hpp"
#include "node/answers/any_value.hpp"
#include "node/answers/families.hpp"
#include "node/answers/symbol_switches.hpp"
#include "node/wire_bytes.hpp"
#include "records/entries/entry_type.hpp"

#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "serialization/kernel/entry_metadata_codec.hpp"
#include "serialization/protocol/blob_messages.hpp"
#include "serialization/protocol/common/disk_usage.hpp"
#include "serialization/protocol/common/expiry.hpp"
#include "serialization/protocol/common/get_versions.hpp"
#include "serialization/protocol/string_messages.hpp"
#include "serialization/protocol/ts/disk_usage.hpp"
#include "serialization/timespec_codec.hpp"

#include <bit>
#include <optional>

#include <yvo/error.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace yvo::test_node {
namespace {

using contents = entry_store::contents;
using stored = entry_store::stored;

std::string bytes_of(const boost::asio::const_buffer & bytes)
{
    return {static_cast<const char *>(bytes.data()), bytes.size()};
}

void note_participant(contents & store, const chord::chord_carrier_request & request)
{
    if (!(request.uuid == yvo::uuid{})) store.open.insert(transaction_key(request.uuid));
}

// A commit that reached this node decides the transaction on every node, as
// a cluster's participants learn the decision from each other: a node its
// own commit never reached no longer holds it open for a later
// transaction's root or link insert to take over what it made there
// (tag_answers.cpp), and that one's rollback to take it away. Before, a tag
// root whose commit a silent node missed went with the rollback of the next
// failed change of that tag, and the entries linked by the committed change
// listed a tag that listed none of them. Noted aside, not written into the
// other nodes' stores: a node's commit waits for no other node.
void note_decided(const protocol::common::set_transaction_state & message,
                  const chord::chord_carrier_request & request, answer_context & context)
{
    using protocol::transaction_transition;
    const auto transition = static_cast<transaction_transition>(message.byte);
    if (transition == transaction_transition::commit || transition == transaction_transition::direct_commit)
        context.data.decided.note(transaction_key(request.uuid));
}

// An entry answer: decodes the message, then applies it to the node's entries
// under their lock and answers with the error code it returns.
template <typename Message, yvo_error_t (*apply)(const Message &, const chord::chord_carrier_request &,
                                                 answer_context &, contents &, protocol::result &)>
void serve(const chord::chord_carrier_request & request, answer_context & context,
           chord::chord_carrier_reply & reply)
{
    Message message;
    if (!decode_or_refuse(request, message, reply)) return;
    // A commit writes the rows it held under their tables' definitions: it
    // holds the tables' lifetimes before the entries, in the order a push
    // takes them. Taken the other way round, a push holding the lifetimes
    // and a commit holding the entries each waited for the other as soon as
    // a table was being made.
    std::optional<std::shared_lock<writer_first_lock>> lifetime;
    if constexpr (std::is_same_v<Message, protocol::common::set_transaction_state>)
        lifetime.emplace(context.data.table_lifetimes);
    const yvo_error_t outcome = context.entries().with_contents(
        [&](contents & store) { return apply(message, request, context, store, reply.result); });
    if constexpr (std::is_same_v<Message, protocol::common::set_transaction_state>)
        if (outcome == yvo_e_ok) note_decided(message, request, context);
    reply.result.error = client::map_error(outcome);
}

// The bytes a read asks for: `size` of them from `offset` (0: all that
// follow). The node's plain choice: an offset past the end reads nothing.
std::string blob_read_part(const std::string & bytes, std::uint64_t offset, std::uint64_t size)
{
    if (offset >= bytes.size()) return {};
    const auto from = static_cast<std::size_t>(offset);
    return bytes.substr(from, size == 0 ? std::string::npos : static_cast<std::size_t>(size));
}

yvo_error_t get(const protocol::common::get & message, const chord::chord_carrier_request &,
                answer_context & context, contents & store, protocol::result & result)
{
    const std::string alias = alias_text(message.name);
    if (const auto failure = symbol_read_failure(context, alias)) return failure;
    const auto found = store.entries.find(alias);
    if (found == store.entries.end()) return yvo_e_alias_not_found;
    const stored & entry = found->second;
    std::string & content = context.content;
    if (message.entry_type == 255) {
        content = any_value_content(entry);
        return yvo_e_ok;
    }
    if (message.entry_type != entry.type) return yvo_e_incompatible_type;
    if (entry.type == 1)
        result.value = static_cast<std::uint64_t>(symbol_integer_read(context, alias, entry.integer));
    else if (entry.type == 10)
        result.value = std::bit_cast<std::uint64_t>(entry.floating);
    else if (entry.type == 11)
        encode_content(entry.time, content);
    else
        content = blob_read_part(entry.bytes, message.offset, message.size);
    return yvo_e_ok;
}

// Forgets `alias` among what the transaction `key` made; whether it was
// there. A transaction left with nothing is forgotten.
bool forget_for(std::map<std::string, std::set<std::string>> & made, const std::string & key,
                const std::string & alias)
{
    const auto found = made.find(key);
    if (found == made.end() || found->second.erase(alias) == 0) return false;
    if (found->second.empty()) made.erase(found);
    return true;
}

yvo_error_t set_transaction_state(const protocol::common::set_transaction_state & message,
                                  const chord::chord_carrier_request & request, answer_context & context,
                                  contents & store, protocol::result &)
{
    using protocol::transaction_transition;
    const auto transition = static_cast<transaction_transition>(message.byte);
    const std::string key = transaction_key(request.uuid);
    const std::string alias = alias_text(message.name);
    store.changes.push_back({alias, transition});
    // Rows a transactional push or update holds for this shard entry are
    // written or dropped.
    auto & pushes = context.data.pushes.at(context.node);
    // A transaction this node ended as left open (push_store.hpp) is not
    // written: what it pushed here is gone.
    if (transition != transaction_transition::rollback && pushes.ended_as_left_open(key))
        return yvo_e_conflict;
    if (transition == transaction_transition::precommit) {
        if (context.faults.refuse_precommit != yvo_e_ok) return context.faults.refuse_precommit;
        pushes.precommit(key, alias);
        // A table it made is promised: every reader sees it from now on.
        context.data.tables.promise_creation(alias, key);
        return yvo_e_ok;
    }
    // A definition change taken back takes the values of its columns with
    // it, on every node that keeps rows of the table.
    const auto taken_back = context.data.tables.end_definition_changes(
        alias, key, transition != transaction_transition::rollback);
    for (auto & node_pushes : context.data.pushes) {
        for (const auto & [from, to] : taken_back.renamings)
            node_pushes.rename_column(alias, from, to);
        if (!taken_back.erased.empty()) node_pushes.erase_columns(alias, taken_back.erased);
    }
    if (transition == transaction_transition::rollback) {
        // The transaction is decided: its changes held on every node go,
        // precommitted or not, as a cluster's participants learn the
        // decision from each other (a commit writes every node's part in
        // one answer likewise). A node that missed its own rollback (lost
        // on its way, or sent while it was down) holds none of it.
        for (auto & node_pushes : context.data.pushes)
            node_pushes.rollback(key);
        // A table the transaction made goes with it, with what the
        // transaction itself pushed there: another client's write into it
        // kept it from this rollback (later_writes.hpp), and so did one into
        // every other entry below.
        if (context.data.tables.end_creation(alias, key, false))
            for (auto & node_pushes : context.data.pushes)
                node_pushes.remove_table(alias);
        if (forget_for(store.created, key, alias)) store.entries.erase(alias);
        if (const auto taken = store.removed.find(key); taken != store.removed.end()) {
            if (const auto entry = taken->second.find(alias); entry != taken->second.end()) {
                store.entries.insert_or_assign(alias, std::move(entry->second));
                taken->second.erase(entry);
            }
            if (taken->second.empty()) store.removed.erase(taken);
        }
    } else {
        (void)context.data.tables.end_creation(alias, key, true);
        if (const auto taken = store.removed.find(key); taken != store.removed.end()) {
            taken->second.erase(alias);
            if (taken->second.empty()) store.removed.erase(taken);
        }
        // Every entry acknowledged the precommit before the first commit
        // comes: the transaction is decided, and all of it, on every node,
        // is written in this one answer. Reads go on beside it: a stamped
        // one sees it only once it is written everywhere (read_snapshots),
        // so that a reader sees all of it or none.
        auto & snapshots = context.data.snapshots;
        const std::lock_guard in_order{context.data.commit_order};
        // The rows it held are written under the tables they were checked
        // against (the tables' lifetimes are held, see serve): a table made
        // again under the name since forgot them.
        const std::uint64_t number = snapshots.commit();
        // Reads see the commit once it is written everywhere, or dropped.
        struct visible_when_written
        {
            read_snapshots & reads;
            std::uint64_t number;
            ~visible_when_written() { reads.written(number); }
        } const visible{snapshots, number};
        // A push an aggregated table's window cannot take is refused where
        // it commits; the rest of the transaction is written all the same.
        std::exception_ptr failed;
        const auto written = [&](auto && write) {
            try {
                write();
            } catch (...) {
                if (!failed) failed = std::current_exception();
            }
        };
        if (transition == transaction_transition::commit)
            for (auto & node_pushes : context.data.pushes)
                written([&] { node_pushes.commit_precommitted(key, number, snapshots); });
        written([&] { pushes.commit(key, alias, number, snapshots); });
        if (failed) {
            store.open.erase(key);
            std::rethrow_exception(failed);
        }
    }
    store.open.erase(key);
    return yvo_e_ok;
}

// Puts (`update` false: the alias must be new) and updates of one type.
template <typename Message, std::uint8_t type, bool update>
yvo_error_t put(const Message & message, const chord::chord_carrier_request & request,
                answer_context & context, contents & store, protocol::result & result)
{
    const std::string alias = alias_text(message.name);
    if constexpr (type == 1 && !update)
        if (const auto preempted = preempted_symbol_creation(context, store, alias)) return *preempted;
    const auto found = store.entries.find(alias);
    if (found != store.entries.end() && !update) return yvo_e_alias_already_exists;
    // A stamped creation goes again when its transaction rolls back.
    if (found == store.entries.end() && !(request.uuid == yvo::uuid{}))
        store.created[transaction_key(request.uuid)].insert(alias);
    if (found != store.entries.end() && found->second.type != type) return yvo_e_incompatible_type;
    result.value = found == store.entries.end() ? 1 : 0;
    stored & entry = store.entries[alias];
    entry.type = type;
    if constexpr (std::is_same_v<decltype(message.value), std::int64_t>)
        entry.integer = message.value;
    else if constexpr (std::is_same_v<decltype(message.value), double>)
        entry.floating = message.value;
    else if constexpr (std::is_same_v<decltype(message.value), yvo::timespec>)
        entry.time = message.value;
    else
        entry.bytes = bytes_of(message.value);
    // {0, -1} keeps the expiry the entry has.
    if (message.expiry.tv_nsec != -1) entry.expiry = message.expiry;
    note_participant(store, request);
    return yvo_e_ok;
}

yvo_error_t add_to_integer(const protocol::integer::add & message,
                           const chord::chord_carrier_request & request, answer_context &, contents & store,
                           protocol::result & result)
{
    const auto found = store.entries.find(alias_text(message.name));
    if (found == store.entries.end()) return yvo_e_alias_not_found;
    if (found->second.type != 1) return yvo_e_incompatible_type;
    found->second.integer = static_cast<std::int64_t>(static_cast<std::uint64_t>(found->second.integer) +
                                                      static_cast<std::uint64_t>(message.value));
    result.value = static_cast<std::uint64_t>(found->second.integer);
    note_participant(store, request);
    return yvo_e_ok;
}

// Additions of doubles and timestamps. The node's plain choices: a sum of
// timestamps carries the nanoseconds into the seconds; asked with the
// carrier bit 4, the reply carries no content.
template <typename Message, std::uint8_t type>
yvo_error_t add_to_value(const Message & message, const chord::chord_carrier_request & request,
                         answer_context & context, contents & store, protocol::result & result)
{
    const auto found = store.entries.find(alias_text(message.name));
    if (found == store.entries.end()) return yvo_e_alias_not_found;
    if (found->second.type != type) return yvo_e_incompatible_type;
    stored & entry = found->second;
    if constexpr (type == 10) {
        entry.floating += message.value;
        result.value = std::bit_cast<std::uint64_t>(entry.floating);
    } else {
        const std::int64_t nanoseconds = entry.time.tv_nsec + message.value.tv_nsec;
        entry.time.tv_sec += message.value.tv_sec + nanoseconds / 1'000'000'000;
        entry.time.tv_nsec = nanoseconds % 1'000'000'000;
        if (!chord::has_bits(request.carrier_type, chord::carrier_type::tag_test))
            encode_content(entry.time, context.content);
    }
    note_participant(store, request);
    return yvo_e_ok;
}

// The size of one entry the node owns: its type, then its stored bytes (8
// for an integer or a double, 16 for a timestamp) as a varint; a table
// reports the size of its schema record.
yvo_error_t entry_disk_usage(const protocol::common::disk_usage & message,
                             const chord::chord_carrier_request &, answer_context & context, contents & store,
                             protocol::result &)
{
    const std::string name{alias_text(message.name)};
    std::uint8_t type = 0;
    std::uint64_t size = 0;
    if (const auto found = store.entries.find(name); found != store.entries.end()) {
        type = found->second.type;
        const std::uint8_t stored_type = found->second.type;
        size = stored_type == 1 || stored_type == 10 ? 8
               : stored_type == 11                   ? 16
                                                     : found->second.bytes.size();
    } else if (const auto record = context.data.tables.schema_record(name)) {
        type = static_cast<std::uint8_t>(kernel::entry_type::ts);
        size = record->size();
    } else {
        return yvo_e_alias_not_found;
    }
    context.content.assign(1, static_cast<char>(type));
    context.content += varint(size);
    return yvo_e_ok;
}

// The node's own figure for a table: a byte the client skips, then the
// figure as a varint.
yvo_error_t disk_usage(const protocol::ts::disk_usage & message, const chord::chord_carrier_request &,
                       answer_context & context, contents & store, protocol::result &)
{
    const auto found = store.disk_usage.find(alias_text(message.name));
    std::uint64_t usage = found == store.disk_usage.end() ? 0 : found->second;
    context.content.assign(1, '\0');
    do {
        auto byte = static_cast<std::uint8_t>(usage & 0x7F);
        usage >>= 7;
        if (usage != 0) byte |= 0x80;
        context.content.push_back(static_cast<char>(byte));
    } while (usage != 0);
    return yvo_e_ok;
}

// The blob `message` names, or the code that refuses it: the node's plain
// choice is that read-and-change requests need the entry to exist.
template <std::uint8_t type = 0, typename Message>
std::pair<stored *, yvo_error_t> existing_blob(const Message & message, contents & store)
{
    const auto found = store.entries.find(alias_text(message.name));
    if (found == store.entries.end()) return {nullptr, yvo_e_alias_not_found};
    if (found->second.type != type) return {nullptr, yvo_e_incompatible_type};
    return {&found->second, yvo_e_ok};
}

template <typename Message, std::uint8_t type>
yvo_error_t get_and_update(const Message & message, const chord::chord_carrier_request &,
                           answer_context & context, contents & store, protocol::result &)
{
    const auto [entry, refused] = existing_blob<type>(message, store);
    if (entry == nullptr) return refused;
    context.content = entry->bytes;
    entry->bytes = bytes_of(message.new_content);
    return yvo_e_ok;
}

// A comparand that differs gets "unmatched content" and the current bytes.
// The partial form compares and replaces from the offset on.
template <typename Message, std::uint8_t type = 0>
yvo_error_t compare_and_swap(const Message & message, const chord::chord_carrier_request &,
                             answer_context & context, contents & store, protocol::result &)
{
    const auto [entry, refused] = existing_blob<type>(message, store);
    if (entry == nullptr) return refused;
    std::size_t offset = 0;
    if constexpr (requires { message.offset; }) offset = static_cast<std::size_t>(message.offset);
    if (offset > entry->bytes.size() ||
        entry->bytes.compare(offset, std::string::npos, bytes_of(message.comparand)) != 0) {
        context.content = entry->bytes;
        return yvo_e_unmatched_content;
    }
    entry->bytes.replace(offset, std::string::npos, bytes_of(message.new_content));
    return yvo_e_ok;
}

// Writes the content at the offset (padding with zeros), keeping or cutting
// what follows; a new alias starts empty.
template <typename Message, std::uint8_t type>
yvo_error_t merge(const Message & message, const chord::chord_carrier_request &, answer_context &,
                  contents & store, protocol::result &)
{
    const std::string alias = alias_text(message.name);
    if (!store.entries.contains(alias)) store.entries[alias].type = type;
    stored & entry = store.entries[alias];
    if (entry.type != type) return yvo_e_incompatible_type;
    const std::string content = bytes_of(message.content);
    const auto offset = static_cast<std::size_t>(message.offset);
    if (entry.bytes.size() < offset + content.size()) entry.bytes.resize(offset + content.size(), '\0');
    entry.bytes.replace(offset, content.size(), content);
    if (message.truncate) entry.bytes.resize(offset + content.size());
    return yvo_e_ok;
}

// The description of a stored entry: its alias with the terminating zero,
// its size, its type and its expiry in the expiry stamp's time.
yvo_error_t get_metadata(const protocol::common::get_metadata & message,
                         const chord::chord_carrier_request & request, answer_context & context,
                         contents & store, protocol::result &)
{
    auto found = store.entries.find(alias_text(message.name));
    // A request by id carries no alias: the entry is the one whose alias has
    // the request's target as its id.
    if (message.name.size() == 0)
        found = std::find_if(store.entries.begin(), store.entries.end(), [&](const auto & entry) {
            return compute_alias_id(entry.first) == request.target;
        });
    if (found == store.entries.end()) return yvo_e_alias_not_found;
    // Asked with the carrier bit 4, only the status is wanted.
    if (chord::has_bits(request.carrier_type, chord::carrier_type::tag_test)) return yvo_e_ok;
    const std::string & alias = found->first;
    kernel::entry_metadata record;
    record.alias = yvo::buffer{slice{alias.c_str(), alias.size() + 1}};
    record.size = found->second.type == 1 ? 8 : found->second.bytes.size();
    record.type = static_cast<kernel::entry_type>(found->second.type);
    record.expiry.time = found->second.expiry;
    encode_content(record, context.content);
    return yvo_e_ok;
}

// The stored package, as small as it gets: the entry's id, its content, no
// versions, a trailing value of 0, an empty access list and sixteen empty
// maps.
yvo_error_t get_versions(const protocol::common::get_versions & message, const chord::chord_carrier_request &,
                         answer_context & context, contents & store, protocol::result &)
{
    const std::string alias = alias_text(message.alias);
    const auto found = store.entries.find(alias);
    if (found == store.entries.end()) return yvo_e_alias_not_found;
    const yvo::id id = compute_alias_id(alias);
    std::string & package = context.content;
    package.clear();
    for (const std::uint64_t word : {id.w0, id.w1, id.w2, id.w3})
        package.append(reinterpret_cast<const char *>(&word), sizeof word);
    std::string content;
    encode_content(boost::asio::const_buffer{found->second.bytes.data(), found->second.bytes.size()},
                   content);
    package += content;
    package.append(3 + 16, '\0');
    return yvo_e_ok;
}

template <typename Message>
yvo_error_t change_expiry(const Message & message, const chord::chord_carrier_request &, answer_context &,
                          contents & store, protocol::result &)
{
    const auto found = store.entries.find(alias_text(message.alias));
    if (found == store.entries.end()) return yvo_e_alias_not_found;
    if constexpr (requires { message.expiry; })
        found->second.expiry = message.expiry;
    else
        found->second.expiry = {message.delay.count() / 1000, (message.delay.count() % 1000) * 1'000'000};
    return yvo_e_ok;
}

// Single entries from the entry store, any other name from the tables.
void serve_metadata(const chord::chord_carrier_request & request, answer_context & context,
                    chord::chord_carrier_reply & reply)
{
    serve<protocol::common::get_metadata, get_metadata>(request, context, reply);
    if (reply.result.error == client::map_error(yvo_e_alias_not_found)) {
        reply.result = {};
        context.content.clear();
        serve_table_metadata(request, context, reply);
    }
}

constexpr std::uint8_t blob = 0;
constexpr std::uint8_t integer = 1;
constexpr std::uint8_t double_entry = 10;
constexpr std::uint8_t timestamp_entry = 11;
constexpr std::uint8_t string_entry = 12;

} // namespace

void add_entry_answers(answer_table & table)
{
    namespace p = protocol;
    // A read of one entry (a table's move marker, which every DELETE reads,
    // among them) runs beside the answers under way: alone, it waited for
    // the longest read of rows and held every request behind it meanwhile.
    table.add(p::common::get::number, with_content_faults<serve<p::common::get, get>>,
              answer_scope::beside_others);
    table.add(p::common::set_transaction_state::number,
              serve<p::common::set_transaction_state, set_transaction_state>, answer_scope::beside_others);
    table.add(p::blob::put::number, serve<p::blob::put, put<p::blob::put, blob, false>>);
    table.add(p::blob::update::number, serve<p::blob::update, put<p::blob::update, blob, true>>);
    table.add(p::blob::get_and_update::number,
              serve<p::blob::get_and_update, get_and_update<p::blob::get_and_update, blob>>);
    table.add(p::blob::compare_and_swap::number,
              serve<p::blob::compare_and_swap, compare_and_swap<p::blob::compare_and_swap>>);
    table.add(p::blob::compare_and_swap_partial::number,
              serve<p::blob::compare_and_swap_partial, compare_and_swap<p::blob::compare_and_swap_partial>>);
    table.add(p::blob::merge::number, serve<p::blob::merge, merge<p::blob::merge, blob>>);
    table.add(p::string::put::number, serve<p::string::put, put<p::string::put, string_entry, false>>);
    table.add(p::string::update::number,
              serve<p::string::update, put<p::string::update, string_entry, true>>);
    table.add(p::string::merge::number, serve<p::string::merge, merge<p::string::merge, string_entry>>);
    table.add(p::string::get_and_update::number,
              serve<p::string::get_and_update, get_and_update<p::string::get_and_update, string_entry>>);
    table.add(
        p::string::compare_and_swap::number,
        serve<p::string::compare_and_swap, compare_and_swap<p::string::compare_and_swap, string_entry>>);
    table.add(p::string::compare_and_swap_partial::number,
              serve<p::string::compare_and_swap_partial,
                    compare_and_swap<p::string::compare_and_swap_partial, string_entry>>);
    table.add(p::double_::put::number, serve<p::double_::put, put<p::double_::put, double_entry, false>>);
    table.add(p::double_::update::number,
              serve<p::double_::update, put<p::double_::update, double_entry, true>>);
    table.add(p::double_::add::number, serve<p::double_::add, add_to_value<p::double_::add, double_entry>>);
    table.add(p::timestamp::put::number,
              serve<p::timestamp::put, put<p::timestamp::put, timestamp_entry, false>>);
    table.add(p::timestamp::update::number,
              serve<p::timestamp::update, put<p::timestamp::update, timestamp_entry, true>>);
    table.add(p::ts::disk_usage::number, with_content_faults<serve<p::ts::disk_usage, disk_usage>>);
    table.add(p::common::disk_usage::number,
              with_content_faults<serve<p::common::disk_usage, entry_disk_usage>>);
    table.add(p::timestamp::add::number,
              serve<p::timestamp::add, add_to_value<p::timestamp::add, timestamp_entry>>);
    table.add(p::integer::put::number, serve<p::integer::put, put<p::integer::put, integer, false>>);
    table.add(p::integer::update::number, serve<p::integer::update, put<p::integer::update, integer, true>>);
    table.add(p::integer::add::number, serve<p::integer::add, add_to_integer>);
    // A stamped read's first request: its stamp is handed out beside the
    // reads under way, as a cluster's node hands it out.
    table.add(p::common::get_metadata::number, with_content_faults<serve_metadata>,
              answer_scope::beside_others);
    table.add(p::common::get_versions::number,
              with_content_faults<serve<p::common::get_versions, get_versions>>);
    table.add(p::common::expires_at::number,
              with_content_faults<serve<p::common::expires_at, change_expiry<p::common::expires_at>>>);
    table.add(
        p::common::expires_from_now::number,
        with_content_faults<serve<p::common::expires_from_now, change_expiry<p::common::expires_from_now>>>);
}

} // namespace yvo::test_node
