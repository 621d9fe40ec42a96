#pragma once

// The preparation pass that runs the AS_TABLES(FIND(...)) sources of a
// statement's table lists: per source, in list order, the request as run
// and the entries it found. A request written twice keeps its first
// results.

#include "query/find/find_sources_pass.hpp"

namespace yvo::query {

class find_as_tables : public find_sources_pass
{
  public:
    using find_sources_pass::find_sources_pass;

    // A failing request ends the pass with its code; one answered with an
    // informational code finds nothing and the walk goes on.
    yvo_error_t execute();
};

} // namespace yvo::query
