#pragma once

// What a stored snapshot says of the events its book holds, written before
// the engine's state in its blob: the tables it was made from (their
// description, which the book's stem digests), the span of event times the
// book replayed, and per table the number of those events and the sum of
// their sequences. A seal follows: a digest of the snapshot's key, of that
// record, of the figures the nodes gave of every column the replay reads
// over that span (coinbase_snapshot_figures.hpp) and of the engine's state.
// The figures are not stored: a replay asks the nodes for them again and
// takes a snapshot only when the seal they give is the stored one
// (coinbase_snapshot_check.hpp). So events added or removed since,
// renumbered, changed in place or written again, tables made again with
// other events, a state changed in the blob, a blob copied under another
// key, and any snapshot made by someone who may write the entry but not
// read its tables (who cannot know the figures) are passed over.

#include "time/interval.hpp"
#include "util/slice.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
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
    // One a table, in the sub-select's order, as the nodes give them over
    // `events`: sealed, never stored; empty until taken.
    std::vector<std::string> figures;
};

using snapshot_seal = std::array<std::uint8_t, 32>;

// The Skein-256 digest of the key, the record (its figures included) and
// the state, each piece preceded by its length.
snapshot_seal seal_snapshot(std::string_view key, const snapshot_record & record, yvo::slice state);

// The record (without its figures), the seal of the snapshot stored under
// `key`, then the engine's state, as one blob.
std::vector<std::uint8_t> encode_snapshot(std::string_view key, const snapshot_record & record,
                                          yvo::slice state);
// False for a blob that does not hold a record (one of an older writer, a
// damaged or a foreign one); `record` comes without figures, and `state`
// views the rest of `blob`.
bool decode_snapshot(yvo::slice blob, snapshot_record & record, snapshot_seal & seal, yvo::slice & state);

} // namespace yvo::finance::coinbase
