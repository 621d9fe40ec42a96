#pragma once

// Requests that must not reach a node twice. Their effect, or the answer
// their caller acts on, depends on how often a node applies them: adding to
// a number, reading and changing (or removing) in one step, swapping on a
// comparison, pushing rows, updating a table's rows (a transaction holds
// each copy for its commit, which then changes the rows once a copy),
// creating an entry or removing one (run again, they answer that the entry
// exists, or is missing). Once such a request may have reached a node, the
// layers that resend on a failure (the broker's replay, the request
// builder's attempts, the flat interface's retries) leave it alone and
// report the failure: the node may have applied it, and a second run would
// apply it again or answer with what the first one changed. Writes that
// leave the same entry and answer however often they run (an entry's
// update, a merge at an offset) are not among them.

#include "serialization/chord/chord_message.hpp"

#include <cstdint>

namespace yvo::protocol {

// Whether the message of this number runs once.
bool runs_once(std::uint16_t number) noexcept;

// Whether a serialized payload holds such a message (its first two bytes
// are the message number, little-endian).
bool runs_once(const opaque_payload & payload) noexcept;

} // namespace yvo::protocol

namespace yvo::chord {

// Whether the message carries such a request, alone or in a list.
bool runs_once(const chord_message & message) noexcept;

} // namespace yvo::chord
