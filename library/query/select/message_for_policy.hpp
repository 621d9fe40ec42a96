#pragma once

// What every request of a SELECT carries beside its table and intervals: the
// row limit and its order the driver pushes to the nodes, the statement's
// PREWHERE and WHERE as one table sees them, the extra condition, the RESTRICT
// TO restriction and the symbol tables the nodes need for the conditions. The
// builder makes a policy's message for one piece and stages it, one carrier
// request per ring node, each carrying the policy's index as its request id.

#include "client/requests/batch_token.hpp"
#include "client/tables/condition_message_fields.hpp"
#include "client/tables/ordered_batch.hpp"
#include "language/conditions/conditional_expression.hpp"
#include "language/parse/restrict_to_clause.hpp"
#include "language/parse/sort_order.hpp"
#include "query/statement/select_requests.hpp"
#include "query/statement/table_info.hpp"
#include "serialization/kernel/restriction.hpp"
#include "time/interval.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace yvo::query {

// What the driver pushes to the nodes, decided once per statement.
struct query_analysis
{
    // Sent as the extra condition of every request; true for none.
    conditional_expression condition{true};
    // LIMIT + OFFSET pushed to every node; 0 for none.
    std::uint64_t max_rows = 0;
    ast::sort_order direction = ast::sort_order::asc;
    // No time grouping, no grouping columns, no aggregate, no ASOF JOIN.
    bool plain = false;
    // Aggregates over two or more tables without GROUP BY $table.
    bool cross_table_grouping = false;
};

namespace detail {

// Whether the condition reads an aggregate anywhere below its root.
bool has_function(const conditional_expression & condition);

// `where` AND `extra`, `where` alone when `extra` is true or aggregates,
// `extra` alone when `where` is true.
conditional_expression merge_extra_condition(conditional_expression where, conditional_expression extra);

// The conditions of one table's requests: the statement's, without the
// parts that read other tables.
struct table_conditions
{
    conditional_expression prewhere{true};
    conditional_expression where{true};
    conditional_expression extra{true};
    kernel::restriction restriction;
};

class create_message_for_policy
{
  public:
    create_message_for_policy(const select_request & request, protocol::ts::symbol_tables symbols,
                              const query_analysis & analysis) noexcept
        : request_{request}, symbols_{std::move(symbols)}, analysis_{analysis}
    {
    }

    // The restriction of one table. A RESTRICT TO column the table does not
    // have (statement validation refuses those) fails with
    // std::out_of_range instead of reading a column that is not there.
    static kernel::restriction make_restriction(const ast::table_info & table,
                                                const restrict_to_clause & clause);

    table_conditions conditions_for(const yvo::alias<> & table, const table_info & info) const;

    // Builds the policy's message for `intervals` and stages it into `token`.
    template <typename Policy>
    yvo_error_t operator()(client::batch_token & token, Policy & policy, std::uint64_t index,
                           const time::interval_list & intervals) const
    {
        table_conditions conditions = conditions_for(policy.key(), policy.table());
        // The aggregation policy keeps of the extra condition what partial
        // results can decide when several tables merge before HAVING.
        if constexpr (requires { policy.reduce_extra_condition(conditions.extra); })
            if (analysis_.cross_table_grouping)
                conditions.extra = policy.reduce_extra_condition(conditions.extra);
        const auto message =
            policy.create_message(intervals, analysis_.max_rows, analysis_.direction,
                                  std::move(conditions.prewhere), std::move(conditions.where),
                                  std::move(conditions.extra), std::move(conditions.restriction), symbols_);
        return client::detail::prepare_ordered_batch(token, message, [index] { return index; });
    }

    const query_analysis & analysis() const noexcept { return analysis_; }
    const protocol::ts::symbol_tables & symbols() const noexcept { return symbols_; }

  private:
    const select_request & request_;
    protocol::ts::symbol_tables symbols_;
    const query_analysis & analysis_;
};

} // namespace detail

} // namespace yvo::query
