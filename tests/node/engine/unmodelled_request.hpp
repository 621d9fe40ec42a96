#pragma once

// What the node's evaluator throws for a request it cannot compute as a
// cluster node would: the answer refuses it with a clear code and says why on
// the node's standard error, rather than sending an answer that may be wrong.

#include "serialization/chord/carrier.hpp"

#include <stdexcept>
#include <string>

namespace yvo::test_node {

class unmodelled_request : public std::runtime_error
{
  public:
    explicit unmodelled_request(const std::string & what) : std::runtime_error{what} {}
};

// Refuses the request with "not implemented" and prints the reason.
void refuse_unmodelled(chord::chord_carrier_reply & reply, const unmodelled_request & reason);

} // namespace yvo::test_node
