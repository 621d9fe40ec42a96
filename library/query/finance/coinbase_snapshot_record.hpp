#pragma once

// What a stored snapshot says of the events its book holds, written before
// the engine's state in its blob: the tables it was made from (their
// description, which the book's stem digests), the span of event times the
// book replayed, and per table the number of those events, the sum of their
// sequences and the figures the nodes gave of every column the replay reads
// over that span (coinbase_snapshot_figures.hpp). A replay takes a snapshot
// only when its own tables are the ones described and the nodes give the
// same figures over that span now: events added or removed since,
// renumbered, changed in place or written again, or tables made again with
// other events make it pass the snapshot over
// (coinbase_snapshot_check.hpp).

#include "time/interval.hpp"
#include "util/slice.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::finance::coinbase {

// The events of one table over a span, as a node's sum of the sequence
// column counts them: the values that are not NULL (INT64_MIN), and their
// sum in two's complement.
struct event_tally
{
    std::uint64_t count = 0;
    std::uint64_t sequence_sum = 0;

    void add(std::int64_t sequence) noexcept;
    friend bool operator==(const event_tally &, const event_tally &) = default;
};

struct snapshot_record
{
    std::string tables;
    // [begin, end): the event times the book replayed.
    time::interval events{};
    // One a table, in the sub-select's order.
    std::vector<event_tally> tallies;
    // One a table, in the sub-select's order: empty until the snapshot is
    // stored.
    std::vector<std::string> figures;
};

// The record, then the engine's state, as one blob.
std::vector<std::uint8_t> encode_snapshot(const snapshot_record & record, yvo::slice state);
// False for a blob that does not hold a record (one of an older writer, a
// damaged or a foreign one); `state` views the rest of `blob`.
bool decode_snapshot(yvo::slice blob, snapshot_record & record, yvo::slice & state);

} // namespace yvo::finance::coinbase
