#pragma once

// PIVOT's columns that the client GROUP BY reads next stand for their layout
// on the pivot's timeline (intermediate_results::sparse_pivoted). The
// grouping folds most of them as they are; the ones it reads beside other
// columns row by row (the computed argument of an aggregation) and the ones
// it leaves ungrouped for the later stages are laid out here, within the
// pivot's cell limit. Those, and the arguments of two-column aggregations
// (which the grouping gathers laid out, one column at a time), are counted
// against the limit before the grouping starts, so that a refused statement
// lays nothing out.

#include "language/parse/expression.hpp"
#include "query/statement/error_trace.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query_results/expressions/table_column_result.hpp"
#include "query_results/group_by/grouping_statement.hpp"

#include <yvo/error.h>

#include <boost/unordered/unordered_flat_set.hpp>

#include <cstddef>
#include <span>
#include <vector>

namespace yvo::query::pivoting {

// Whether `e` can be computed over the own rows of the listed columns it
// reads and stand for its layout on their timeline: it reads at least one,
// only listed columns and all of the same times, through operations that
// give NULL wherever an operand is NULL (arithmetic and negation of numbers).
// At a time a column's layout adds, every column it reads is NULL, and so is
// its value there; at every other time it reads the same rows.
bool keeps_own_rows(const expression & e, const result_column_map & columns, const sparse_columns & sparse);

class sparse_layouts
{
  public:
    // The limit is the one the pivot was given; none is laid out yet.
    explicit sparse_layouts(intermediate_results & results) noexcept;

    // Counts the listed columns that `items` read laid out (computed
    // arguments of aggregations that keeps_own_rows refuses, arguments of
    // two-column aggregations);
    // yvo_e_query_too_complex with its trace line when their layouts would
    // take more cells than the limit.
    yvo_error_t admit_laid_out_arguments(std::span<const select_item> items,
                                         const result_column_map & columns, const sparse_columns & sparse);

    // Lays out the listed columns of "$multitables" in `columns` that `e`
    // names, and forgets them.
    yvo_error_t lay_out_read_by(const expression & e, result_column_map & columns, sparse_columns & sparse);

    // Evaluates `e` by `evaluate`: over the own rows of its columns when
    // keeps_own_rows allows, the columns it gives then listed too; else
    // over its columns laid out (lay_out_read_by).
    template <typename Evaluate>
    expression_outcome evaluate_read_by(const expression & e, result_column_map & columns,
                                        sparse_columns & sparse, Evaluate && evaluate)
    {
        if (keeps_own_rows(e, columns, sparse)) {
            expression_outcome outcome = evaluate(e);
            if (auto * computed = std::get_if<std::vector<table_column_result>>(&outcome))
                for (const table_column_result & result : *computed)
                    if (result.column) sparse.add(result.column);
            return outcome;
        }
        if (const yvo_error_t code = lay_out_read_by(e, columns, sparse); code != yvo_e_ok) return code;
        return evaluate(e);
    }

    // Lays out every listed column still in `columns` and empties the list.
    yvo_error_t lay_out_all(result_column_map & columns, sparse_columns & sparse);

  private:
    // yvo_e_query_too_complex with its trace line when the columns not yet
    // counted would take the layouts past the limit; else counts them.
    yvo_error_t admit(std::span<timestamped_column * const> columns, std::size_t rows);

    error_trace & errors_;
    std::size_t limit_;
    boost::unordered_flat_set<const timestamped_column *> admitted_;
};

} // namespace yvo::query::pivoting
