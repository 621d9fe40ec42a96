#include "node/engine/unmodelled_request.hpp"

#include "node/answers/table_switches.hpp"

#include <cstdio>

namespace yvo::test_node {

void refuse_unmodelled(chord::chord_carrier_reply & reply, const unmodelled_request & reason)
{
    std::fprintf(stderr, "test node: refused a request it does not model: %s\n", reason.what());
    refuse_table_request(reply, yvo_e_not_implemented);
}

} // namespace yvo::test_node
