#pragma once

// What a rollback may still take back. A node applies the entries and
// tables a transaction creates or removes at once and takes them back when
// the rollback reaches it, as a cluster holds a definition change until its
// commit; but a rollback that comes late (a node that ended before it came,
// a rollback the client kept and sends again at a later call, one held on
// its way) must not take away what others built on meanwhile. A cluster node
// takes back only the changes whose stamp of last change is still the
// transaction's: a later write of another (rows pushed into a table, a column
// added, an entry linked to the table, a name the transaction removed
// written again) leaves the entry as that write left it, whatever the first
// transaction's rollback says. (A tag root or link that another insert meets
// while its transaction has not ended is taken over by that insert:
// tag_answers.cpp.)

#include "node/answers/answer_table.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace yvo::test_node {

// Whether the message is a push of rows (of any kind), and the table such a
// push writes into: as its answer decoded it, or decoded from the request.
bool is_push(std::uint16_t number);
std::optional<std::string> pushed_table(const chord::chord_carrier_request & request,
                                        const answer_context & context);

// Called once `request` is answered with `reply`: a change of an entry or a
// table that went through keeps the entry, or the table and the buckets its
// creator made for it, from the rollback of every other transaction.
void keep_from_earlier_rollbacks(const chord::chord_carrier_request & request, answer_context & context,
                                 const chord::chord_carrier_reply & reply);

} // namespace yvo::test_node
