#pragma once

// The rows a node stores from batch pushes (messages 144, 145 and 146), per
// table and shard entry, as typed columns in arrival order. The node's plain
// choices: a transactional push (stamped with an identity and marked
// transactional) is held per identity and shard until a commit or direct
// commit reaches that shard, and dropped on rollback; a truncating push first
// removes the shard's rows inside its ranges; deduplication compares the
// listed columns (-1 the row time) or, with no list, the time and every
// column a row has; a payload larger than the node's incoming buffer is
// refused.

#include "node/stores/spare_room.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::test_node {

// One column of a shard's rows, a cell a row. A column a push did not carry
// is absent from its rows (`present` 0), which reads give as the kind's null.
struct stored_column
{
    protocol::ts::column_kind kind = protocol::ts::column_kind::int64;
    // int64, symbol codes and doubles as their 8-byte patterns, one a row;
    // timestamps as two words (seconds, nanoseconds) a row.
    std::vector<std::int64_t> words;
    // Blobs and strings: every value's bytes, and each row's (offset, size)
    // in them. A value replaced in place leaves its old bytes unreferenced.
    std::string bytes;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    std::vector<std::uint8_t> present;

    std::string_view bytes_at(std::size_t row) const
    {
        return {bytes.data() + spans[row].first, static_cast<std::size_t>(spans[row].second)};
    }
};

// The rows of one shard entry.
struct stored_shard
{
    std::string table;
    // Nanoseconds since the epoch (the shard start plus the row's offset); 0
    // for a table without timestamps.
    std::vector<std::int64_t> times;
    std::map<std::string, stored_column, std::less<>> columns;

    std::size_t size() const noexcept { return times.size(); }
};

// A stored row with its cells as text, for tests that look at what a node
// keeps.
struct pushed_row
{
    std::int64_t time_ns = 0;
    // Each cell the row has, by column name: integers and symbol codes in
    // decimal, doubles by their 64-bit pattern in decimal, blobs and strings
    // as they are, timestamps as "seconds.nanoseconds".
    std::map<std::string, std::string> cells;

    friend bool operator==(const pushed_row &, const pushed_row &) = default;
};

// One batch push a node received, in arrival order: its mode and flags as
// the client names them in the request's properties ("fast",
// "write_through,asynchronous_client_push"; empty when the request carried
// none), the message and carrier bits, and how many rows it held.
struct logged_push
{
    std::uint16_t message = 0;
    std::string mode;
    std::string flags;
    std::uint16_t carrier_type = 0;
    std::string table;
    std::string shard;
    std::size_t rows = 0;
    // Not ok: the node refused the push and stored nothing of it.
    yvo_error_t refused = yvo_e_ok;
};

class push_store
{
  public:
    // Safe to use from the node thread and the test at once.
    // The largest push payload the node takes (0: any).
    void set_max_incoming(std::uint64_t bytes);
    // While set, pushes are counted and accepted without being read or
    // stored (for measuring the client's side alone).
    void set_discard(bool discard);
    bool discards() const;

    // An empty message to decode the next push into: the one `apply` last
    // took, with its room (decoding a push then writes into mapped pages).
    protocol::ts::decoded_batch_push decoding_room();

    // `transaction` is the key of the request's identity, empty for none.
    // `message` is the request's payload as decoded (its values view the
    // payload), or empty (number 0) for a push not decoded yet.
    yvo_error_t apply(const chord::chord_carrier_request & request, protocol::ts::decoded_batch_push message,
                      const std::string & transaction);
    void commit(const std::string & transaction, const std::string & shard);
    void rollback(const std::string & transaction, const std::string & shard);

    // Forgets every row of the table, held ones included: a table removed
    // and created again starts empty.
    void remove_table(const std::string & table);

    // Runs `read` under the store's lock with the shard entries of the table
    // this node holds rows of, by entry name.
    void read(const std::string & table,
              const std::function<void(std::span<const stored_shard * const>)> & read) const;

    // Every stored row of the table as text, by time, then by arrival.
    std::vector<pushed_row> rows(const std::string & table) const;
    // The shard entries of the table this node holds.
    std::vector<std::string> shards(const std::string & table) const;
    // The messages received, by number.
    std::map<std::uint16_t, std::size_t> received() const;
    // Transactional pushes not yet committed or rolled back.
    std::size_t held() const;
    // Every push received while not discarding, refused ones included.
    std::vector<logged_push> log() const;
    // Logs a push refused before it reached `apply`.
    void log_refused(const chord::chord_carrier_request & request, yvo_error_t refused);

  private:
    void store(const protocol::ts::decoded_batch_push & message, stored_shard incoming);

    // A transactional push waiting for its commit: the message without its
    // columns (they viewed the request) and its rows.
    struct held_push
    {
        protocol::ts::decoded_batch_push message;
        stored_shard rows;
    };

    mutable std::mutex _mutex;
    std::uint64_t _max_incoming = 0;
    bool _discard = false;
    std::map<std::string, stored_shard> _shards;
    // (transaction, shard) -> messages waiting for their commit.
    std::map<std::pair<std::string, std::string>, std::vector<held_push>> _held;
    std::map<std::uint16_t, std::size_t> _received;
    std::vector<logged_push> _log;
    // The room of removed rows, and the message pushes are decoded into.
    spare_room _room;
    protocol::ts::decoded_batch_push _decoding;
    std::size_t _last_rows = 0;
};

} // namespace yvo::test_node
