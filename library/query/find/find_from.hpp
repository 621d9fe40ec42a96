#pragma once

// The preparation pass that runs the FIND(...) sources of a statement's
// table lists before the tables are set: what the main list's sources find
// goes to the found tables, what the joined list's find to the joined ones.

#include "query/find/find_sources_pass.hpp"

namespace yvo::query {

class find_from : public find_sources_pass
{
  public:
    using find_sources_pass::find_sources_pass;

    // The first failing request's code ends the pass; the entries merged
    // before it stay.
    yvo_error_t execute();
};

} // namespace yvo::query
