#include "query/prepare/expand_named_window.hpp"
#include "query/prepare/expand_star.hpp"
#include "query/prepare/list_functions.hpp"
#include "query/prepare/locate_timezones.hpp"
#include "query/prepare/name_columns.hpp"
#include "query/prepare/pipeline.hpp"
#include "query/prepare/qualify_where_conditions.hpp"
#include "query/prepare/set_ranges.hpp"
#include "query/prepare/set_trivial_conditions.hpp"
#include "query/prepare/validate_client_functions.hpp"
#include "query/prepare/validate_group_by.hpp"
#include "query/prepare/validate_having_clause.hpp"
#include "query/prepare/validate_order_by.hpp"
#include "query/prepare/validate_subqueries.hpp"
#include "query/support/prepared_select.hpp"
#include "query/support/select_validation_cases.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using kernel::column_type;

// The SELECT passes from the star expansion to HAVING, in the order the
// SELECT preparation runs them, over t (x INT64, d DOUBLE, s STRING) as
// the table and column passes leave it; the passes that ask the cluster are
// left out.
yvo_error_t prepare_select(const ast::parsed_select & statement, prerequest & prepared)
{
    test_support::add_table(
        prepared, "t", {{"x", column_type::int64}, {"d", column_type::double_}, {"s", column_type::string}});
    prepared.client_functions = statement.select_list;
    return run_passes(
        [&] {
            return expand_star{statement, prepared};
        },
        [&] { return validate_subqueries{prepared}; },
        [&] {
            return validate_group_by{statement, prepared};
        },
        [&] { return validate_client_functions{prepared}; },
        [&] {
            return locate_timezones{statement.prewhere, statement.where, statement.having, prepared};
        },
        [&] {
            return set_trivial_conditions{is_asof_join(statement.from.type), statement.restrict_to, prepared};
        },
        [&] {
            return set_ranges{statement.time_ranges, prepared};
        },
        [&] { return name_columns{prepared}; },
        [&] {
            return validate_order_by{statement, prepared};
        },
        [&] {
            return list_functions{statement, prepared};
        },
        [&] {
            return expand_named_window{statement, prepared};
        },
        [&] { return qualify_where_conditions{prepared}; },
        [&] {
            return validate_having_clause{statement, prepared};
        });
}

TEST(select_validation, statements_meet_their_first_refusal)
{
    for (const auto & c : test_support::select_validation_cases()) {
        const auto statement = test_support::parse_select(c.statement);
        prerequest prepared;
        EXPECT_EQ(prepare_select(statement, prepared), c.code) << c.statement;
        EXPECT_EQ(prepared.errors.concat_errors(), c.message) << c.statement;
    }
}

TEST(select_validation, an_accepted_statement_carries_its_grouping_and_order)
{
    const auto statement =
        test_support::parse_select("SELECT $timestamp, x, sum(d) AS total FROM t IN RANGE(2024-01-01, +1d) "
                                   "GROUP BY 1h, x HAVING total > 1 "
                                   "ORDER BY total DESC, 2");
    prerequest prepared;
    ASSERT_EQ(prepare_select(statement, prepared), yvo_e_ok) << prepared.errors.concat_errors();
    EXPECT_EQ(prepared.group_duration, (time::duration{.seconds = 3600}));
    EXPECT_EQ(prepared.group_columns.at("t"), (group_clause::key_columns{{0, "x"}}));
    EXPECT_EQ(prepared.order_by, (std::vector<order_stmt>{{2, true}, {1, false}}));
    EXPECT_EQ(prepared.having.print(),
              test_support::parse_select("SELECT x FROM t HAVING sum(d) > 1").having.print());
}

} // namespace YVO_FILE_ID
