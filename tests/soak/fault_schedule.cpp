#include "soak/fault_schedule.hpp"

#include "soak/tag_fault_rounds.hpp"

#include "serialization/protocol/blob_messages.hpp"
#include "serialization/protocol/common/expiry.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/string_messages.hpp"
#include "serialization/protocol/tag_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

namespace yvo::soak {

bool left_out(const node_fault & f, const std::vector<std::string> & without)
{
    return std::ranges::any_of(
        without, [&](const auto & word) { return f.tally_name().find(word) != std::string::npos; });
}

namespace {

using test_node::carried_fault;
using test_node::fault;

const char * reply_name(fault kind)
{
    switch (kind) {
    case fault::none:
        return "none";
    case fault::close_mid_frame:
        return "cut mid-frame";
    case fault::delay:
        return "late";
    case fault::wrong_reply:
        return "wrong reply";
    case fault::drop:
        return "dropped";
    case fault::short_reply:
        return "one reply short";
    case fault::plain_reply:
        return "plain reply";
    case fault::trickle:
        return "trickled";
    case fault::long_reply:
        return "one reply long";
    case fault::single_reply:
        return "single reply";
    case fault::end:
        return "ends after applying";
    case fault::freeze:
        return "silent then resumed";
    case fault::raw_reply:
        return "bytes written by hand";
    case fault::long_body:
        return "one byte long";
    case fault::previous_reply:
        return "an earlier reply replayed";
    case fault::recorded_reply:
        return "a recorded reply of the same message replayed";
    case fault::lose_request:
        return "request lost unapplied";
    case fault::late_request:
        return "request held on its way";
    }
    return "?";
}

const char * carried_name(carried_fault kind)
{
    switch (kind) {
    case carried_fault::none:
        return "none";
    case carried_fault::arc:
        return "arc";
    case carried_fault::bare_result:
        return "bare result";
    case carried_fault::status:
        return "status";
    case carried_fault::extra_byte:
        return "extra byte";
    case carried_fault::wrong_request_id:
        return "wrong request id";
    }
    return "?";
}

const std::vector<fault> reply_kinds = {
    fault::close_mid_frame, fault::delay,
    fault::wrong_reply,     fault::drop,
    fault::short_reply,     fault::plain_reply,
    fault::trickle,         fault::long_reply,
    fault::single_reply,    fault::end,
    fault::freeze,          fault::lose_request,
    fault::previous_reply,  fault::recorded_reply,
    fault::late_request,
};

const std::vector<carried_fault> carried_kinds = {
    carried_fault::arc,        carried_fault::bare_result,      carried_fault::status,
    carried_fault::extra_byte, carried_fault::wrong_request_id,
};

// The requests of single entries, tag links and times to live whose node
// applies them before it answers: a fault there meets the answer that must
// say what was applied.
const std::vector<std::uint16_t> entry_messages = {
    protocol::integer::put::number,
    protocol::integer::update::number,
    protocol::integer::add::number,
    protocol::blob::put::number,
    protocol::blob::update::number,
    protocol::common::remove::number,
    protocol::placeholder::put::number,
    protocol::tag::leaf_insert::number,
    protocol::ts::alter_root::number,
    protocol::double_::put::number,
    protocol::string::put::number,
    protocol::timestamp::put::number,
    protocol::blob::merge::number,
    protocol::blob::get_and_update::number,
    protocol::blob::compare_and_swap::number,
    protocol::blob::compare_and_swap_partial::number,
    protocol::common::get_and_remove::number,
    protocol::common::remove_if::number,
    protocol::common::expires_at::number,
    protocol::common::expires_from_now::number,
};

// Most faults meet any request; some meet the commit of a transaction, the
// DELETE's request, or a request of a single entry, a tag link or a time to
// live alone, where an answer decides what was applied.
std::uint16_t drawn_message(random_source & chance)
{
    const auto roll = chance.below(10);
    if (roll < 3) return protocol::common::set_transaction_state::number;
    if (roll < 4) return protocol::ts::delete_range::number;
    if (roll < 6) return chance.pick(entry_messages);
    return 0;
}

// The commit of the node's next transaction, past its precommit, goes
// unanswered: the node applies it and answers past the time-out, ends, or
// holds it until the round ends. Every participant prepared, so the
// transaction is decided while the client has no confirmation: the state
// whose answer must say that the changes may be applied.
node_fault commit_fault(random_source & chance, std::size_t node, int call_timeout_ms,
                        const std::vector<fault> & kinds = {fault::delay, fault::end, fault::freeze})
{
    node_fault f;
    f.node = node;
    f.what = node_fault::kind::reply;
    f.reply.kind = chance.pick(kinds);
    f.reply.times = f.reply.kind == fault::delay ? 3 : 1;
    if (f.reply.kind == fault::delay) f.reply.delay = std::chrono::milliseconds{call_timeout_ms * 3};
    f.reply.message = protocol::common::set_transaction_state::number;
    f.reply.skip = 1;
    return f;
}

node_fault drawn_fault(random_source & chance, std::size_t node, int call_timeout_ms)
{
    node_fault f;
    f.node = node;
    const auto roll = chance.below(100);
    if (roll < 10) return commit_fault(chance, node, call_timeout_ms);
    if (roll < 70) {
        f.what = node_fault::kind::reply;
        f.reply.kind = chance.pick(reply_kinds);
        f.reply.times = f.reply.kind == fault::freeze || f.reply.kind == fault::end
                            ? 1
                            : static_cast<std::uint32_t>(chance.between(1, 3));
        if (f.reply.kind == fault::delay || f.reply.kind == fault::late_request) {
            // Under the time-out or past it.
            const auto scale = chance.pick(std::vector<int>{20, 80, 150, 300});
            f.reply.delay = std::chrono::milliseconds{call_timeout_ms * scale / 100};
        } else if (f.reply.kind == fault::trickle) {
            f.reply.delay = std::chrono::milliseconds{chance.between(0, 2)};
        }
        f.reply.message = drawn_message(chance);
        f.reply.skip = static_cast<std::uint32_t>(chance.between(0, 3));
    } else if (roll < 90) {
        f.what = node_fault::kind::carried;
        f.carried.kind = chance.pick(carried_kinds);
        f.carried.times = static_cast<std::uint32_t>(chance.between(1, 2));
        if (f.carried.kind == carried_fault::status)
            f.carried.status = {chance.chance(50) ? EIO : EACCES, boost::system::generic_category()};
        f.carried.message = drawn_message(chance);
    } else {
        f.what = node_fault::kind::stopped;
    }
    return f;
}

// The writes that commit a transaction over the nodes their rows reach, and
// the removals and tag changes that commit theirs.
const std::vector<std::string> transactional_writes = {"update", "insert", "insert-select", "remove", "tags"};

// A round whose commit is decided but unanswered on every node it chose:
// the node applied it and ended, or holds it and carries it out when the
// round ends. A late commit is left out: the library waits for it and the
// answer is a success.
fault_round decided_commit_round(random_source & chance, std::size_t node_count, int call_timeout_ms,
                                 const std::vector<std::string> & without)
{
    std::vector<fault> kinds;
    for (const auto kind : {fault::end, fault::freeze}) {
        const std::string name = std::string{"reply "} + reply_name(kind);
        if (std::ranges::none_of(without,
                                 [&](const auto & word) { return name.find(word) != std::string::npos; }))
            kinds.push_back(kind);
    }
    fault_round round;
    if (kinds.empty()) return round;
    const std::size_t count =
        static_cast<std::size_t>(chance.between(1, static_cast<std::int64_t>(node_count)));
    const std::size_t first = chance.below(node_count);
    for (std::size_t k = 0; k < count; ++k)
        round.faults.push_back(commit_fault(chance, (first + k) % node_count, call_timeout_ms, kinds));
    round.operations = transactional_writes;
    return round;
}

// The answers a node that stored the push gives in a form the client
// cannot read: the reply faults apply the request before they answer, the
// carried ones answer what it did in the wrong form.
const std::vector<fault> unreadable_reply_kinds = {fault::wrong_reply, fault::short_reply,
                                                   fault::single_reply, fault::long_reply};
const std::vector<carried_fault> unreadable_carried_kinds = {
    carried_fault::bare_result, carried_fault::extra_byte, carried_fault::wrong_request_id};

// A round whose fast push or IMPORT meets one or two nodes that store the
// rows and answer unreadably: every row reached a node that stored it, so
// the answer is a success or a partial failure (once or not at all, as the
// read back settles), never a failure that says nothing was stored. An
// IMPORT into a table with a column its file lacks is refused as an
// invalid argument before anything is sent.
fault_round unreadable_push_round(random_source & chance, std::size_t node_count,
                                  const std::vector<std::string> & without)
{
    fault_round round;
    const std::size_t count = chance.chance(30) ? 2 : 1;
    const std::size_t first = chance.below(node_count);
    for (std::size_t k = 0; k < count; ++k) {
        node_fault f;
        f.node = (first + k) % node_count;
        if (chance.chance(50)) {
            f.what = node_fault::kind::reply;
            f.reply.kind = chance.pick(unreadable_reply_kinds);
            f.reply.times = static_cast<std::uint32_t>(chance.between(1, 2));
            f.reply.message = protocol::ts::batch_push::number;
        } else {
            f.what = node_fault::kind::carried;
            f.carried.kind = chance.pick(unreadable_carried_kinds);
            f.carried.times = static_cast<std::uint32_t>(chance.between(1, 2));
            f.carried.message = protocol::ts::batch_push::number;
        }
        if (!left_out(f, without)) round.faults.push_back(std::move(f));
    }
    if (round.faults.empty()) return round;
    round.operations = {"fast-push", "import"};
    round.answers = {yvo_e_ok, yvo_e_partial_failure, yvo_e_invalid_argument};
    round.answered_kinds = {"push fast", "IMPORT"};
    return round;
}

// The faults after which a node has applied a request while its answer is
// lost, late or unreadable, and the one that loses the request before the
// node applies it, whose lost answer the client cannot tell from theirs.
const std::vector<fault> applied_reply_kinds = {fault::drop,        fault::wrong_reply,     fault::delay,
                                                fault::end,         fault::close_mid_frame, fault::long_body,
                                                fault::lose_request};
const std::vector<carried_fault> applied_carried_kinds = {
    carried_fault::bare_result, carried_fault::extra_byte, carried_fault::wrong_request_id};

// A round whose write of a single entry (a PUT statement of any kind too),
// tag change, removal or SET TTL meets one or two nodes that apply its
// request and answer it lost, late or unreadably, or lose it unapplied: the
// answer is a success or says that the change may have been made (the read
// back settles which), never a failure that says nothing changed where the
// node applied it, nor a success where nothing was.
fault_round lost_entry_answer_round(random_source & chance, std::size_t node_count, int call_timeout_ms,
                                    const std::vector<std::string> & without)
{
    fault_round round;
    const std::size_t count = chance.chance(30) ? 2 : 1;
    const std::size_t first = chance.below(node_count);
    for (std::size_t k = 0; k < count; ++k) {
        node_fault f;
        f.node = (first + k) % node_count;
        if (chance.chance(70)) {
            f.what = node_fault::kind::reply;
            f.reply.kind = chance.pick(applied_reply_kinds);
            f.reply.times = f.reply.kind == fault::end ? 1 : static_cast<std::uint32_t>(chance.between(1, 2));
            if (f.reply.kind == fault::delay)
                f.reply.delay = std::chrono::milliseconds{call_timeout_ms * 3 / 2};
            f.reply.message = chance.pick(entry_messages);
        } else {
            f.what = node_fault::kind::carried;
            f.carried.kind = chance.pick(applied_carried_kinds);
            f.carried.times = static_cast<std::uint32_t>(chance.between(1, 2));
            f.carried.message = chance.pick(entry_messages);
        }
        if (!left_out(f, without)) round.faults.push_back(std::move(f));
    }
    if (round.faults.empty()) return round;
    round.operations = {"int-write", "blob-write",  "entry-put", "remove",    "tags",
                        "set-ttl",   "blob-change", "expiry",    "tag-single"};
    return round;
}

// The answers someone on the path played back: the node's last reply, or
// its last to a request of the same message, from any connection.
const std::vector<fault> replayed_reply_kinds = {fault::previous_reply, fault::recorded_reply};

// A round where one node answers with an earlier answer played back, to
// any request or to one of a single entry, a tag link or a time to live,
// beside a node (the same or another) that loses a request before it
// applies it; it runs what the mix draws, every call of the soak among
// them. A call must not take the earlier answer for its own: a read fails
// or reads what is stored, a change says what it may have done.
fault_round replay_beside_lost_round(random_source & chance, std::size_t node_count,
                                     const std::vector<std::string> & without)
{
    fault_round round;
    node_fault replay;
    replay.node = chance.below(node_count);
    replay.what = node_fault::kind::reply;
    replay.reply.kind = chance.pick(replayed_reply_kinds);
    replay.reply.times = static_cast<std::uint32_t>(chance.between(1, 3));
    replay.reply.message = chance.chance(50) ? 0 : chance.pick(entry_messages);
    replay.reply.skip = static_cast<std::uint32_t>(chance.between(0, 2));
    if (!left_out(replay, without)) round.faults.push_back(std::move(replay));
    // A reply fault per node: the loss goes to another node.
    node_fault lost;
    lost.node = (round.faults.empty() ? 0 : round.faults.front().node + 1 + chance.below(node_count - 1)) %
                node_count;
    lost.what = node_fault::kind::reply;
    lost.reply.kind = fault::lose_request;
    lost.reply.times = static_cast<std::uint32_t>(chance.between(1, 2));
    lost.reply.message = drawn_message(chance);
    if (!left_out(lost, without) && (round.faults.empty() || lost.node != round.faults.front().node))
        round.faults.push_back(std::move(lost));
    return round;
}

// A round without faults whose one operation is a read beside a change of
// the table's definition on the second handle, then a write or read beside a
// drop of a table and its making again with other columns: each operation
// delays one node's replies itself, so that the change lands while the call
// runs.
fault_round ddl_beside_reads_round()
{
    fault_round round;
    round.operations = {"ddl-beside-read"};
    round.then = {"made-again"};
    return round;
}

} // namespace

std::string node_fault::text() const
{
    switch (what) {
    case kind::reply: {
        std::string out = fmt::format("node {}: reply {} x{}", node, reply_name(reply.kind), reply.times);
        if (reply.delay.count() != 0) out += fmt::format(", {} ms", reply.delay.count());
        if (reply.skip != 0) out += fmt::format(", skip {}", reply.skip);
        if (reply.message != 0) out += fmt::format(", message {}", reply.message);
        return out;
    }
    case kind::carried: {
        std::string out =
            fmt::format("node {}: carried {} x{}", node, carried_name(carried.kind), carried.times);
        if (carried.status) out += fmt::format(" ({})", carried.status.value());
        if (carried.message != 0) out += fmt::format(", message {}", carried.message);
        return out;
    }
    case kind::stopped:
        return fmt::format("node {}: stopped", node);
    }
    return "?";
}

std::string node_fault::tally_name() const
{
    switch (what) {
    case kind::reply:
        return std::string{"reply "} + reply_name(reply.kind);
    case kind::carried:
        return std::string{"carried "} + carried_name(carried.kind);
    case kind::stopped:
        return "stopped and started again";
    }
    return "?";
}

std::string fault_round::text() const
{
    if (faults.empty()) return operations.empty() ? "none" : "none (the operation sets its own)";
    std::string out;
    for (const auto & f : faults)
        out += (out.empty() ? "" : "; ") + f.text();
    return out;
}

fault_round draw_faults(random_source & chance, std::size_t node_count, int call_timeout_ms,
                        const std::vector<std::string> & without)
{
    if (chance.chance(10)) return decided_commit_round(chance, node_count, call_timeout_ms, without);
    if (chance.chance(6)) return unreadable_push_round(chance, node_count, without);
    if (chance.chance(8)) return lost_entry_answer_round(chance, node_count, call_timeout_ms, without);
    if (chance.chance(4)) return missed_rollback_round(chance, node_count, without);
    if (chance.chance(4)) return lost_tag_list_round(chance, node_count, call_timeout_ms, without);
    if (chance.chance(6)) return ddl_beside_reads_round();
    if (chance.chance(8)) return replay_beside_lost_round(chance, node_count, without);
    fault_round round;
    if (chance.chance(15)) return round;
    // One to three faults, on nodes drawn apart: two may meet one node, a
    // reply fault beside a fault of its carried answers, or a stopped node
    // beside the others' faults.
    const auto roll = chance.below(100);
    const std::size_t count = roll < 45 ? 1 : roll < 75 ? 2 : 3;
    const auto taken = [&](const node_fault & f) {
        return std::ranges::any_of(round.faults, [&](const node_fault & other) {
            return other.node == f.node && (other.what == f.what || other.what == node_fault::kind::stopped ||
                                            f.what == node_fault::kind::stopped);
        });
    };
    for (std::size_t k = 0; k < count; ++k) {
        auto f = drawn_fault(chance, chance.below(node_count), call_timeout_ms);
        for (int again = 0; again < 100 && (left_out(f, without) || taken(f)); ++again)
            f = drawn_fault(chance, chance.below(node_count), call_timeout_ms);
        if (!left_out(f, without) && !taken(f)) round.faults.push_back(std::move(f));
    }
    return round;
}

const std::vector<fault> backup_reply_kinds = {
    fault::previous_reply,  fault::recorded_reply, fault::lose_request, fault::late_request,
    fault::delay,           fault::drop,           fault::end,          fault::freeze,
    fault::close_mid_frame, fault::wrong_reply,    fault::short_reply,  fault::long_body,
};

fault_round backup_faults(random_source & chance, std::size_t node, std::uint16_t message,
                          int call_timeout_ms)
{
    node_fault f;
    f.node = node;
    if (chance.chance(75)) {
        f.what = node_fault::kind::reply;
        // An earlier answer played back in two of five: the fault a
        // progress must not take for its own answer.
        f.reply.kind =
            chance.chance(40) ? chance.pick(replayed_reply_kinds) : chance.pick(backup_reply_kinds);
        f.reply.times = f.reply.kind == fault::end || f.reply.kind == fault::freeze
                            ? 1
                            : static_cast<std::uint32_t>(chance.between(1, 2));
        if (f.reply.kind == fault::delay || f.reply.kind == fault::late_request)
            f.reply.delay =
                std::chrono::milliseconds{call_timeout_ms * chance.pick(std::vector<int>{30, 150}) / 100};
        f.reply.message = message;
    } else {
        f.what = node_fault::kind::carried;
        f.carried.kind = chance.pick(carried_kinds);
        f.carried.times = static_cast<std::uint32_t>(chance.between(1, 2));
        if (f.carried.kind == carried_fault::status)
            f.carried.status = {chance.chance(50) ? EIO : EACCES, boost::system::generic_category()};
        f.carried.message = message;
    }
    fault_round round;
    round.faults.push_back(std::move(f));
    return round;
}

void set_faults(test_node::cluster & nodes, const fault_round & round)
{
    for (const auto & f : round.faults) {
        if (f.what == node_fault::kind::stopped) {
            nodes.set_refusing(f.node, true);
            continue;
        }
        nodes.change_faults([&](test_node::fault_switches & s) {
            if (f.what == node_fault::kind::reply)
                s.nodes.at(f.node).reply = f.reply;
            else
                s.nodes.at(f.node).carried = f.carried;
        });
    }
}

std::chrono::milliseconds held_past_time_out(const fault_round & round, int call_timeout_ms)
{
    std::chrono::milliseconds longest{0};
    for (const auto & f : round.faults)
        if (f.what == node_fault::kind::reply && f.reply.kind == fault::late_request &&
            f.reply.delay.count() >= call_timeout_ms)
            longest = std::max(longest, f.reply.delay);
    return longest;
}

void end_faults(test_node::cluster & nodes, const fault_round & round)
{
    for (const auto & f : round.faults) {
        nodes.change_faults([&](test_node::fault_switches & s) {
            auto & node = s.nodes.at(f.node);
            node.reply = {};
            node.carried = {};
            node.silent = false;
        });
        if (f.what == node_fault::kind::stopped ||
            (f.what == node_fault::kind::reply && f.reply.kind == fault::end))
            nodes.set_refusing(f.node, false);
    }
}

} // namespace yvo::soak
