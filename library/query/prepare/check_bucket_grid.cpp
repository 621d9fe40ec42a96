#include "query/prepare/check_bucket_grid.hpp"

#include "errors/api_exception.hpp"
#include "language/parse/reserved.hpp"
#include "query/statement/fill_targets.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "query_results/fill/fill_empty_groups.hpp"

#include <string_view>

namespace yvo::query {

yvo_error_t check_bucket_grid::execute() const
{
    prerequest & p = prepared_;
    if (!lays_out_buckets(p.group_duration, !p.group_columns.empty(), p.group_by_timestamp)) return yvo_e_ok;
    // A WHERE that selects no row still fills every bucket; a HAVING that
    // keeps no group fills none, and one the client evaluates may keep every
    // empty bucket out, which only its rows tell.
    if (p.having_evaluation == evaluation_type::always_false) return yvo_e_ok;
    if (p.having_evaluation == evaluation_type::evaluate) return yvo_e_ok;

    const auto count = [&p](std::string_view table) -> yvo_error_t {
        try {
            detail::check_fill_request(filled_ranges(table, p.clause_ranges, true, p.table_extents),
                                       p.group_duration, p.range_start,
                                       timestamped_column::default_fill_limit);
        } catch (const api_exception & refused) {
            p.errors.append_error("{}", refused.what());
            return refused.code();
        }
        return yvo_e_ok;
    };
    if (fills_merged_result(p.tables.size(), p.group_by_table, p.join_kind, p.pivot.has_value()))
        return count(reserved::table::multitables.name);
    for (const auto & [key, table] : p.tables)
        if (const yvo_error_t code = count(key.name); code != yvo_e_ok) return code;
    return yvo_e_ok;
}

} // namespace yvo::query
