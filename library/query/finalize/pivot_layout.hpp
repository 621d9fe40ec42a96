#pragma once

// PIVOT's columns that the client GROUP BY reads next stand for their layout
// on the pivot's timeline (intermediate_results::sparse_pivoted). The
// grouping folds most of them as they are; the ones it reads beside other
// columns row by row (an expression over them) and the ones it leaves
// ungrouped for the later stages are laid out here, within the pivot's cell
// limit.

#include "language/parse/expression.hpp"
#include "query/prepare/error_trace.hpp"
#include "query/runner/intermediate_results.hpp"

#include <yvo/error.h>

#include <cstddef>

namespace yvo::query::pivoting {

class sparse_layouts
{
  public:
    // The limit is the one the pivot was given; none is laid out yet.
    explicit sparse_layouts(intermediate_results & results) noexcept;

    // Lays out the listed columns of "$multitables" in `columns` that `e`
    // names, and forgets them.
    yvo_error_t lay_out_read_by(const expression & e, result_column_map & columns, sparse_columns & sparse);

    // Lays out every listed column still in `columns` and empties the list.
    yvo_error_t lay_out_all(result_column_map & columns, sparse_columns & sparse);

  private:
    // yvo_e_query_too_complex with its trace line when `more` columns would
    // take the layouts past the limit; else counts them.
    yvo_error_t admit(std::size_t more, std::size_t rows);

    error_trace & errors_;
    std::size_t limit_;
    std::size_t laid_out_ = 0;
};

} // namespace yvo::query::pivoting
