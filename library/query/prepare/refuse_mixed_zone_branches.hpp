#pragma once

// On a handle with a time zone, the times an item gives are shown moved into
// it, but for those AT TIME ZONE made, which hold the wall-clock time of the
// zone they name already. An IF whose one branch gives such times and whose
// other gives instants would have some of its cells moved twice or not at
// all: refused before anything is sent, with what to write instead.

#include "client/handle/node_client_base.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class refuse_mixed_zone_branches
{
  public:
    refuse_mixed_zone_branches(const client::node_client_base & client, prerequest & prepared)
        : client_{client}, prepared_{prepared}
    {
    }

    yvo_error_t execute() const;

  private:
    const client::node_client_base & client_;
    prerequest & prepared_;
};

} // namespace yvo::query
