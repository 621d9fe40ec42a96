#pragma once

// The typed request of a SELECT over a prerequest prepared by hand, as
// select_request::initialize leaves it for a statement without LIMIT,
// OFFSET or LOOKBACK: for the tests (and benchmarks) that run the SELECT
// driver without parsing a statement.

#include "query/statement/prerequest.hpp"
#include "query/statement/select_requests.hpp"

namespace yvo::query::test_support {

inline select_request select_request_of(prerequest & prepared)
{
    select_request request;
    request.transaction = &prepared.token;
    request.tables = &prepared.tables;
    request.prewhere_evaluation = prepared.prewhere_evaluation;
    request.where_evaluation = prepared.where_evaluation;
    request.having_evaluation = prepared.having_evaluation;
    request.restrict_to = prepared.restrict_to;
    request.join_kind = prepared.join_kind;
    request.ranges = &prepared.ranges;
    request.group_duration = &prepared.group_duration;
    request.interpolation = prepared.interpolation;
    request.order_by = &prepared.order_by;
    request.prewhere = &prepared.prewhere;
    request.where = &prepared.where;
    request.having = &prepared.having;
    request.as_tables = &prepared.as_tables_data;
    return request;
}

} // namespace yvo::query::test_support
