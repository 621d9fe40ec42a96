#pragma once

// The FROM part of a SELECT: its table sources and at most one ASOF join.

#include "language/parse/join_keywords.hpp"
#include "language/parse/table_sources.hpp"
#include "language/parse/time_ranges_spec.hpp"
#include "time/duration.hpp"

namespace yvo::query {

// One ASOF join: against tables (LEFT, RIGHT or FULL), or against a line of
// generated timestamps (time_ranges), with its interpolation and look-back.
struct joined_table
{
    join_type type{join_type::none};
    table_source_list tables;
    // The generated line's ranges and calendar filters; empty against tables.
    time_ranges_spec ranges;
    // The generated line's step; zero against tables.
    time::duration step;
    interpolation_spec interpolation;
    time::duration lookback;
};

// The table sources before the join, then the join's fields flattened.
// Without a join everything is empty or zero but the interpolation,
// {constant, forward}.
struct joined_keys
{
    join_type type{join_type::none};
    table_source_list left_tables;
    table_source_list right_tables;
    time_ranges_spec ranges;
    time::duration step;
    interpolation_spec interpolation;
    time::duration lookback;
};

} // namespace yvo::query
