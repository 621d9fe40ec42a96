#pragma once

// Every fault switch of the test cluster, in one place. A switch is plain
// data: the session reads the reply faults, the answers read the others.
// Tests change them through cluster::change_faults (or the setters kept for
// the common ones); a new switch is a new member here, read where it acts.

#include "auth/handshake_messages.hpp"

#include <yvo/error.h>

#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace yvo::test_node {

// What a node does instead of answering, for the next N requests it serves.
enum class fault : std::uint8_t
{
    none,
    // Sends the first half of the framed reply, then closes the connection.
    close_mid_frame,
    // Answers after the fault's delay.
    delay,
    // Answers with a message of another kind (a uuid).
    wrong_reply,
    // Closes the connection without answering.
    drop,
    // Answers a list of carrier requests with one reply too few.
    short_reply,
    // Answers with a plain compressed frame (version 49), never enciphered,
    // even on an enciphered session.
    plain_reply,
    // Sends the framed reply one byte at a time, the fault's delay apart.
    trickle,
    // Answers a list of carrier requests with one reply too many.
    long_reply,
    // Answers a list of carrier requests with its first reply alone, not
    // as a list.
    single_reply,
    // Applies the request, then ends as a node whose process stops before
    // it answers: the connection closes unanswered and every connection to
    // the node is refused until set_refusing(node, false) starts it again,
    // with what it stored.
    end,
    // Freezes the node on this request: its `silent` switch is set and the
    // request is held, unapplied, as every carried request after it (see
    // node_faults::silent).
    freeze,
    // Applies the request, then sends the fault's `raw` bytes in place of
    // the framed reply (a frame a test wrote by hand).
    raw_reply,
    // Applies the request and answers with its reply framed plain as
    // version 49 (stored), the restored body one byte longer than the reply,
    // as a node that writes one byte too many.
    long_body,
    // Applies the request, then sends the last reply of 4 KiB or less this
    // node sent before, as it was framed, in place of its own: an earlier
    // answer replayed by someone on the path (the node's own reply when it
    // sent none before).
    previous_reply,
    // Applies the request, then sends, in place of its own reply, the last
    // reply of 4 KiB or less this node sent to a request carrying the same
    // protocol message (a list: its first one), on any connection, as it
    // was framed: an answer someone on the path recorded, from an earlier
    // run of a program too, played back to a request like it (the node's
    // own reply when it sent none before).
    recorded_reply,
    // Closes the connection before carrying the request out, as when the
    // request is lost on its way or the node stops before it reads it: the
    // node never applies it (it is logged as it came). Every other fault
    // that leaves a request unanswered applies it first.
    lose_request,
    // Carries the request out only after the fault's delay, then answers:
    // a request held on its way while the node serves others meanwhile.
    late_request,
};

// A fault that acts on the next `times` replies of one node.
struct reply_fault
{
    fault kind = fault::none;
    std::uint32_t times = 0;
    std::chrono::milliseconds delay{0};
    // When not 0, only the replies to requests that carry this protocol
    // message (a list of requests: its first one) meet the fault (and
    // count); the others are sent as usual.
    std::uint16_t message = 0;
    // The first `skip` replies that would meet the fault are sent as usual
    // and do not count: a read meets it past its first pass, a transaction
    // at its commit once the precommit went through.
    std::uint32_t skip = 0;
    // The bytes of a raw_reply.
    std::string raw{};

    // The fault for the reply about to be sent to a request carrying
    // `carried` (0: none), counting it; none once spent.
    reply_fault take(std::uint16_t carried) noexcept
    {
        if (times == 0 || (message != 0 && carried != message)) return {};
        if (skip != 0) {
            --skip;
            return {};
        }
        --times;
        return *this;
    }

    bool operator==(const reply_fault &) const = default;
};

// What a node answers to the carried requests it serves itself (single or
// in lists), for the next N of them, in place of the answer.
enum class carried_fault : std::uint8_t
{
    none,
    // Its own arc as a node that thinks another owns the target gives it:
    // a range that stops short of the target (ring::arc_short_of), the
    // request not applied.
    arc,
    // The answer's result alone, not in a carrier reply.
    bare_result,
    // A carrier reply failing with `status`; the request is not applied.
    status,
    // The answer with one content byte more. A content the client takes
    // whole (a raw table's chunk) has no form that a byte more breaks: such
    // an answer passes the fault by, unspent.
    extra_byte,
    // The answer under another request id than its request's (the id plus
    // 1000).
    wrong_request_id,
};

struct carried_reply_fault
{
    carried_fault kind = carried_fault::none;
    std::uint32_t times = 0;
    boost::system::error_code status{};
    // When not 0, only the requests carrying this protocol message meet the
    // fault (and count); the others are answered as usual.
    std::uint16_t message = 0;
    // The first `skip` requests that would meet the fault are answered as
    // usual and do not count: a transaction's state changes meet it at the
    // commit, past the precommit of each entry.
    std::uint32_t skip = 0;

    carried_reply_fault take(std::uint16_t carried) noexcept
    {
        if (times == 0 || (message != 0 && carried != message)) return {};
        if (skip != 0) {
            --skip;
            return {};
        }
        --times;
        return *this;
    }

    bool operator==(const carried_reply_fault &) const = default;
};

// The switches of one node.
struct node_faults
{
    reply_fault reply;
    carried_reply_fault carried;
    // A frozen node: the carried request (single or list) that arrives while
    // this is set is held, neither applied nor answered, and the connection
    // stays open; nothing more is read from it. Clearing the switch resumes
    // the node: every held request is carried out and answered then, as a
    // node that resumes does (its answer is lost when the client has closed
    // the connection meanwhile).
    bool silent = false;
    // Precommits are refused with this error (ok: accepted).
    yvo_error_t refuse_precommit = yvo_e_ok;
    // The answers wrapped in with_content_faults (entry descriptions,
    // expiry, versions, raw tables): a failing status replaces the answer
    // and its content; the content is cut to `content_limit` bytes, then
    // `extra_content` is appended.
    boost::system::error_code failed_status;
    std::size_t content_limit = static_cast<std::size_t>(-1);
    std::string extra_content;
    // Table requests at this place in their list (0 for one sent alone)
    // fail with `table_failure` (ok: none fails).
    std::uint64_t table_failure_position = 0;
    yvo_error_t table_failure = yvo_e_ok;
    // Table replies that carry content (schemas, shard lists) lose their
    // last byte.
    bool truncate_table_content = false;
    // Aggregation requests are answered with the invalid result for every
    // function, as a node that met values it cannot aggregate.
    bool invalid_aggregation_results = false;
    // Reads that name a column the table no longer lists are answered
    // without it (its cells null), as a node that does not check a read's
    // columns against the definition would: the client must see the change
    // on its own.
    bool reads_ignore_dropped_columns = false;
    // The next `wrong_node_times` single carried requests are answered, as
    // a node with a stale view of the ring would, with the arc of the node
    // that follows this one, also when this node owns the target. Lists of
    // requests are not looked at: a list goes to the owner of every item.
    std::uint32_t wrong_node_times = 0;
    // The next `stale_replica_reads` replica reads (carrier type 2) this node
    // serves are answered "alias not found", as a copy that has not caught up
    // with its owner would.
    std::uint32_t stale_replica_reads = 0;
    // The next `wrong_client_id_times` administration answers echo another
    // client id than their request's.
    std::uint32_t wrong_client_id_times = 0;
    // When set, the status answer sends these bytes in place of the node's
    // own snapshot.
    std::optional<std::string> canned_status;
    // The administration answers to control message `failing_message` fail
    // with `failing_message_status` (0: none fails); the message is logged
    // but not applied.
    std::uint16_t failing_message = 0;
    boost::system::error_code failing_message_status;
    // The next `listings_from_start` listings by affix are answered from
    // their first match whatever their offset says, as a node that ignores
    // the offset would.
    std::uint32_t listings_from_start = 0;
    // When set, counts by affix answer this figure for every affix.
    std::optional<std::uint64_t> affix_count;
    // Replay: carried requests of these message numbers are answered at once
    // with prepared contents, without being decoded, applied or logged with
    // their payload; the node's n-th request of the message since its
    // contents were set gets their n-th (modulo their count), so that the
    // columns of one read, or the requests of a statement, can differ.
    // Benchmarks time the client alone this way, as if the node answered in
    // no time: a statement that sends its requests to the node in the same
    // order each time gets the same replies each time. (Not by the request's
    // id: the client sends each request under an id of its own.)
    std::map<std::uint16_t, std::shared_ptr<const std::vector<std::string>>> replayed;
    // How many requests of each replayed message the node answered so.
    std::map<std::uint16_t, std::uint64_t> replays_served;
    // Replay by request: a carried request of these message numbers whose
    // payload is a key is answered with that key's contents, as `replayed`
    // answers (the others as usual), whatever order the requests come in.
    std::map<std::uint16_t, std::shared_ptr<const std::map<std::string, std::string>>> replayed_by_payload;
    // Recording: the contents of the replies this node gives carried
    // requests of these message numbers, in the order it gives them, so that
    // a benchmark can replay what the node answered a request it cannot
    // prepare by hand.
    std::map<std::uint16_t, std::vector<std::string>> recorded;
    // Timestamp requests (the identities of transactions) fail with this
    // status (ok: answered).
    boost::system::error_code timestamp_failure;
    // The `refused_push_at`-th batch push this node receives from now on (1:
    // the next) is refused with `refused_push_error`: it stores and opens
    // nothing and is logged as refused. 0: none is.
    std::uint32_t refused_push_at = 0;
    yvo_error_t refused_push_error = yvo_e_internal_remote;
    // The next batch push this node receives finds `column` gone from
    // `table`, as when another client's DROP COLUMN lands between the
    // client's check and the push: the node drops it from the definition,
    // then answers the push as usual. Empty: none.
    struct dropped_column
    {
        std::string table;
        std::string column;

        bool operator==(const dropped_column &) const = default;
    };
    std::optional<dropped_column> drop_column_before_push;
    // Symbol tables (answers/symbol_switches.cpp). The next creation of each
    // of these symbol entries ("$yvo.symbols.sym.<table>.<symbol>") is
    // answered "alias already exists", as when another client created it
    // first: with a code, the entry is then stored holding it (the other
    // client's); without one nothing is stored, as while the other client's
    // entry cannot be read yet.
    std::map<std::string, std::optional<std::int64_t>> preempted_symbols;
    // Reads of code entries ("$yvo.symbols.code.") fail with this (ok: they
    // read what is stored).
    yvo_error_t unreadable_codes = yvo_e_ok;
    // Reads of index entries ("$yvo.symbols.index.") answer this value in
    // place of the stored one.
    std::optional<std::int64_t> symbol_index;

    // Whether every switch is as a node starts: then no answer of the node
    // reads or counts down one, and the node answers its connections side by
    // side; with one set, one request at a time (test_node.cpp), so that its
    // counters count each request once and in order.
    bool operator==(const node_faults &) const = default;
    bool quiet() const { return *this == node_faults{}; }
};

// The switches of the whole cluster, and of each node by index.
struct fault_switches
{
    // Successor lookups and carried requests are answered "ring unstable".
    bool unstable_ring = false;
    // Successor lookups are answered with an empty arc, as by a node that
    // knows no ring: a client walking the ring finds no node at all.
    bool empty_ring = false;
    // Bytes of a handshake reply: cut short or padded with zeros.
    std::size_t handshake_reply_size = auth::handshake_message_size;
    // Once a connection's handshake is done, every reply is enciphered, also
    // those to plain requests (as a node that requires encryption does).
    bool always_encipher = false;
    std::vector<node_faults> nodes;
};

} // namespace yvo::test_node
