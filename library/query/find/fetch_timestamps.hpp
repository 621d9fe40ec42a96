#pragma once

// The timeline of a statement's ASOF join: the timestamps the single table
// of each timeline side holds within the statement's ranges, or, for a time
// ASOF join, the begins of its own range cut into equal calendar steps.
// Statements without an ASOF join pass unchanged.

#include "client/handle/node_client_base.hpp"
#include "language/parse/parsed_select.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class fetch_timestamps
{
  public:
    fetch_timestamps(client::node_client_base & client, const ast::parsed_select & statement,
                     prerequest & prepared)
        : client_{client}, statement_{statement}, prepared_{prepared}
    {
    }

    yvo_error_t execute();
    // Fills both sides' tables and checks their counts for the join kind.
    yvo_error_t update_names();
    yvo_error_t update_timestamps();
    // The timestamps of the side's first table within the ranges.
    yvo_error_t fetch(asof_timestamps::info & side);

  private:
    client::node_client_base & client_;
    const ast::parsed_select & statement_;
    prerequest & prepared_;
};

} // namespace yvo::query
