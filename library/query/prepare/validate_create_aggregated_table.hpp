#pragma once

// The select list and settings of CREATE AGGREGATED TABLE: a sample size
// above 0, a watermark not below 0, aggregations over declared columns only,
// the bare "$timestamp" selected, and every item a column, a constant or an
// aggregation of one, the special columns never aggregated and "$table"
// never qualified nor aliased.

#include "language/parse/data_statements.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <string_view>

namespace yvo::query {

// The aggregation's printed name; "unknown" for numbers without one.
std::string_view aggregation_name_or_unknown(aggregation_type type) noexcept;

class validate_create_aggregated_table
{
  public:
    validate_create_aggregated_table(const ast::parsed_create_aggregated_table & statement,
                                     prerequest & prepared)
        : statement_{statement}, prepared_{prepared}
    {
    }

    // 0, or the code of the first violation with its messages in the trace.
    yvo_error_t execute() const;

  private:
    const ast::parsed_create_aggregated_table & statement_;
    prerequest & prepared_;
};

} // namespace yvo::query
