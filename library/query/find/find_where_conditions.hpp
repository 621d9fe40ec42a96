#pragma once

// The preparation pass that runs the FIND(...) requests inside a statement's
// conditions. Each FIND node is replaced, in place, by the set of values of
// the entries it found; each table whose qualified tags admitted entries of
// its own gets, under the node's address, the set of those entries' values.

#include "client/handle/node_client_base.hpp"
#include "language/conditions/conditional_expression.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <vector>

namespace yvo::query {

// The FIND nodes of the trees, in the order a depth-first walk (left
// operand first) meets them; a node that copies share is listed once.
std::vector<conditional_expression *>
collect_find_nodes(std::initializer_list<conditional_expression *> trees);

class find_where_conditions
{
  public:
    find_where_conditions(client::node_client_base & client, prerequest & prepared) noexcept
        : client_{client}, prepared_{prepared}
    {
    }

    // The first FIND that fails ends the pass with its code; the nodes
    // handled before it stay replaced.
    yvo_error_t execute();

  private:
    client::node_client_base & client_;
    prerequest & prepared_;
};

} // namespace yvo::query
