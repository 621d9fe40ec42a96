#pragma once

#include "client/requests/batch_token.hpp"
#include "errors/chord_error.hpp"
#include "serialization/chord/carrier_type.hpp"
#include "serialization/protocol/opaque_payload.hpp"

#include <yvo/operation.h>

#include <boost/container/flat_map.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <span>
#include <string>

namespace yvo::client {

// What queuing does with an operation it cannot queue.
enum class on_error_behaviour : std::uint32_t
{
    // Leave it out (its record tells why) and go on.
    skip = 0,
    // Stop and return its error.
    stop = 1,
};

// The requests below are routed on the token's ring snapshot only: an
// incomplete snapshot, or an entry no arc owns, is chord `unstable_ring`.

// Puts one prepared request into its owner's group; `expected` (the
// caller's estimate of the whole count) only sizes a new group.
boost::system::error_code queue_operation_grouped(const std::string & alias,
                                                  const chord::chord_carrier_request & request,
                                                  batch_token & token, unsigned long expected);
// The same, moving the alias and the request in.
boost::system::error_code queue_operation_grouped(std::string && alias,
                                                  chord::chord_carrier_request && request,
                                                  batch_token & token, unsigned long expected);

// Room in each owner's group for exactly the requests bound for the ids
// `target` gives of [first, last): groups filled one request at a time then
// never grow, which would copy what they hold. An id no arc owns is left
// for queuing to judge; an incomplete ring is chord `unstable_ring`.
template <typename Iterator, typename Target>
boost::system::error_code reserve_owner_groups(batch_token & token, Iterator first, Iterator last,
                                               const Target & target)
{
    const auto & ring = token.transaction.ring;
    if (!ring.complete()) return make_error_code(chord::error::unstable_ring);
    boost::container::flat_map<yvo::id, std::size_t> counts;
    for (; first != last; ++first)
        if (const auto owner = ring.find_successor(target(*first)); owner != ring.arcs.end())
            ++counts[owner->center.reference];
    token.groups.reserve(token.groups.size() + counts.size());
    for (const auto & [node, count] : counts)
        token.groups[node].reserve_more(count);
    return {};
}

// Distributes the requests of a prepared batch into their owners' groups.
boost::system::error_code queue_operations_grouped(const aliased_batch & batch, batch_token & token,
                                                   on_error_behaviour behaviour);
// The same, moving the aliases and requests in: a batch that is sent once
// and then dropped (a push's) is not held twice meanwhile. What could not be
// queued stays in `batch`.
boost::system::error_code queue_operations_grouped(aliased_batch && batch, batch_token & token,
                                                   on_error_behaviour behaviour);

// One request per operation, in its owner's group, carrying the operation's
// index. Typed removals cannot run grouped (chord `not_implemented`, always).
boost::system::error_code queue_operations_grouped(std::span<yvo_operation_t> ops, chord::carrier_type flags,
                                                   batch_token & token, on_error_behaviour behaviour);

// One request per operation into the ordered batch (a typed removal adds a
// second one that removes the entry's tag links). Link removals cannot run in
// order (chord `not_implemented`, always).
boost::system::error_code queue_operations_ordered(std::span<yvo_operation_t> ops, chord::carrier_type flags,
                                                   batch_token & token, on_error_behaviour behaviour);

// Appends the alias and the carrier request of one operation.
void append_carrier_request(aliased_batch & batch, const yvo::id & id, const std::string & alias,
                            const yvo_operation_t & op, const yvo::uuid & identity, unsigned long index,
                            chord::carrier_type flags, const protocol::opaque_payload & payload);

// Writes `error` into every operation.
void update_results(std::span<yvo_operation_t> ops, yvo_error_t error) noexcept;

// Writes `error` into the operations the batch's requests name; indexes
// outside the span are ignored.
void update_results(std::span<yvo_operation_t> ops, const aliased_batch & batch, yvo_error_t error) noexcept;

} // namespace yvo::client
