#pragma once

// SELECT statements and the first refusal each meets in the passes from the
// star expansion to HAVING, over t (x INT64, d DOUBLE, s STRING): for the
// tests of those passes alone and of the whole SELECT preparation.

#include <yvo/error.h>

#include <string>
#include <vector>

namespace yvo::query::test_support {

struct chain_case
{
    std::string statement;
    yvo_error_t code = yvo_e_ok;
    std::string message{};
};

inline const std::vector<chain_case> & select_validation_cases()
{
    static const std::vector<chain_case> cases = {
        {"SELECT $timestamp, x, sum(d) FROM t IN RANGE(2024-01-01, +1d) GROUP BY 1h, x HAVING sum(d) > 1 "
         "ORDER BY 3 DESC"},
        {"SELECT x, sum(d) FROM t GROUP BY 1h", yvo_e_invalid_query,
         "The '$timestamp' column must be selected when grouping by duration"},
        {"SELECT $timestamp, sum(d) FROM t GROUP BY 0s", yvo_e_invalid_query,
         "GROUP BY duration must be greater than 0."},
        {"SELECT x, d, s FROM t ORDER BY 4", yvo_e_invalid_query, "Invalid column index 4 in ORDER BY."},
        {"SELECT sum(max(x)) FROM t", yvo_e_invalid_query, "Invalid nested aggregation: max(x)"},
        {"SELECT sum($timestamp) FROM t", yvo_e_invalid_query,
         "Cannot apply 'sum' on special column '$timestamp'."},
        {"SELECT sum(x) FROM t HAVING count(d) > 1", yvo_e_invalid_query,
         "Got unselected function 'count(d)' in the HAVING clause."},
        {"SELECT sum(x) OVER (nosuch) FROM t", yvo_e_invalid_argument,
         "Window 'nosuch' referenced but not defined."},
        {"SELECT d, lag(d) OVER (PARTITION BY x) FROM t", yvo_e_invalid_query,
         "PARTITION BY column 'x' is not present in SELECT clause."},
        {"SELECT x, d, lead(d, 1) OVER (PARTITION BY x) FROM t"},
        {"SELECT x, sum(d) OVER (w) FROM t WINDOW w AS (PARTITION BY s)", yvo_e_invalid_query,
         "PARTITION BY column 's' is not present in SELECT clause."},
        {"SELECT 1 + (SELECT max(x) FROM t IN RANGE(2024-01-01, +1d)) FROM t", yvo_e_not_implemented,
         "Arithmetics are not supported with subqueries."},
    };
    return cases;
}

} // namespace yvo::query::test_support
