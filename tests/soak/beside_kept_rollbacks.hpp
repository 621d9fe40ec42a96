#pragma once

// What another client does with what an answer said may stand, while the
// run's handle still keeps the rollback some node missed: once the round's
// faults end and the nodes are back, and before that handle's next call
// sends the rollback again, the second handle writes into a table a
// creation may have made, links an entry to a tag a change may have left
// linked, and writes again an entry a removal may have taken. Its answers
// go into the models as any call's; the rollback that reaches the node
// afterwards must leave what those writes were answered as done.

#include "soak/operation_context.hpp"

#include <cstdint>

namespace yvo::soak {

// Whether the run's handle keeps a rollback that some node has not confirmed.
bool keeps_rollbacks(yvo_handle_t handle);

// One to three such writes on the second handle, drawn from a chance of
// their own (`number`: the round's last operation, whose number the rows
// written carry): the run's own draws stay those of the runs before. What
// they did, as one result; nothing to do when the models hold nothing that
// may stand.
operation_result use_what_may_stand(soak_context & context, std::uint64_t number);

} // namespace yvo::soak
