#pragma once

// A SELECT grouped by a duration lists every bucket of its ranges, empty
// ones included. A grid that would lay out more buckets than a result may
// hold (1 s from 1970 to 2200) is refused here, from the count alone, before
// the nodes are asked to aggregate rows whose answer could not be used.
// Runs last: the ranges, the tables' estimated spans, HAVING and PIVOT are
// settled.

#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class check_bucket_grid
{
  public:
    explicit check_bucket_grid(prerequest & prepared) : prepared_{prepared} {}

    // 0, or yvo_e_query_too_complex with the message the fill would give.
    yvo_error_t execute() const;

  private:
    prerequest & prepared_;
};

} // namespace yvo::query
