#pragma once

// The rows a node stores from batch pushes (messages 144, 145 and 146), per
// table and shard entry. The node's plain choices: a transactional push
// (stamped with an identity and marked transactional) is held per identity
// and shard until a commit or direct commit reaches that shard, and dropped
// on rollback; a truncating push first removes the shard's rows inside its
// ranges; deduplication compares the listed columns (-1 the row time) or,
// with no list, the time and every column; a payload larger than the node's
// incoming buffer is refused.

#include "serialization/chord/carrier.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace yvo::test_node {

struct pushed_row
{
    // Nanoseconds since the epoch (the shard start plus the row's offset); 0
    // for a table without timestamps.
    std::int64_t time_ns = 0;
    // Each column's value as text by column name: integers and symbol codes
    // in decimal, doubles by their 64-bit pattern in decimal, blobs and
    // strings as they are, timestamps as "seconds.nanoseconds".
    std::map<std::string, std::string> cells;

    friend bool operator==(const pushed_row &, const pushed_row &) = default;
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

    // `transaction` is the key of the request's identity, empty for none.
    yvo_error_t apply(const chord::chord_carrier_request & request, const std::string & transaction);
    void commit(const std::string & transaction, const std::string & shard);
    void rollback(const std::string & transaction, const std::string & shard);

    // Forgets every row of the table, held ones included: a table removed
    // and created again starts empty.
    void remove_table(const std::string & table);

    // Every stored row of the table, by time, then by arrival.
    std::vector<pushed_row> rows(const std::string & table) const;
    // The shard entries of the table this node holds.
    std::vector<std::string> shards(const std::string & table) const;
    // The messages received, by number.
    std::map<std::uint16_t, std::size_t> received() const;
    // Transactional pushes not yet committed or rolled back.
    std::size_t held() const;

  private:
    struct shard_rows
    {
        std::string table;
        std::vector<pushed_row> rows;
    };

    void store(const protocol::ts::decoded_batch_push & message, std::vector<pushed_row> rows);

    mutable std::mutex _mutex;
    std::uint64_t _max_incoming = 0;
    bool _discard = false;
    std::map<std::string, shard_rows> _shards;
    // (transaction, shard) -> messages waiting for their commit.
    std::map<std::pair<std::string, std::string>, std::vector<protocol::ts::decoded_batch_push>> _held;
    std::map<std::uint16_t, std::size_t> _received;
};

} // namespace yvo::test_node
