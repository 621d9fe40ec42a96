#include "query/statement/maintenance_requests.hpp"

#include "language/parse/default_time_ranges.hpp"
#include "query/statement/clause_ranges.hpp"
#include "records/tables/ts_root.hpp"

#include <algorithm>

namespace yvo::query {

time::interval all_time_interval() noexcept
{
    return default_time_ranges().ranges.front();
}

yvo_error_t delete_request::initialize(const ast::parsed_delete &, const prerequest & prepared, error_trace &)
{
    transaction = &prepared.token;
    tables = &prepared.tables;
    ranges.assign(prepared.ranges.begin(), prepared.ranges.end());
    // A general table has no index to narrow by, so it needs a range.
    if (ranges.empty() && std::ranges::any_of(prepared.tables, [](const auto & entry) {
            return is_general_table(entry.second);
        }))
        ranges.push_back(all_time_interval());
    where = &prepared.where;
    where_evaluation = prepared.where_evaluation;
    duplicate = {&prepared.duplicate_mode, &prepared.duplicate_columns};
    if (where_evaluation == evaluation_type::always_true || prepared.duplicate_mode == duplicate_type::none)
        return yvo_e_ok;
    return yvo_e_invalid_query;
}

yvo_error_t update_request::initialize(const ast::parsed_update & statement, const prerequest & prepared,
                                       error_trace &)
{
    transaction = &prepared.token;
    tables = &prepared.tables;
    ranges = transform_time_ranges_spec(statement.ranges);
    where = &prepared.where;
    where_evaluation = prepared.where_evaluation;
    assignments = &statement.assignments;
    return yvo_e_ok;
}

yvo_error_t trim_request::initialize(const ast::parsed_trim & statement, const prerequest & prepared,
                                     error_trace &)
{
    transaction = &prepared.token;
    tables = &prepared.tables;
    ranges = transform_time_ranges_spec(statement.ranges);
    return yvo_e_ok;
}

yvo_error_t repair_request::initialize(const ast::parsed_repair_table & statement,
                                       const prerequest & prepared, error_trace & trace)
{
    if (statement.kind == repair_kind::index && !is_default_time_ranges(statement.ranges)) {
        trace.append_error("REPAIR TABLE in INDEX mode does not support time ranges.");
        return yvo_e_invalid_query;
    }
    transaction = &prepared.token;
    tables = &prepared.tables;
    ranges.assign(prepared.ranges.begin(), prepared.ranges.end());
    mode = statement.kind;
    return yvo_e_ok;
}

yvo_error_t analyze_request::initialize(const ast::parsed_analyze & parsed, const prerequest & prepared,
                                        error_trace &)
{
    transaction = &prepared.token;
    tables = &prepared.tables;
    ranges = transform_time_ranges_spec(parsed.time_ranges);
    statement = &parsed;
    return yvo_e_ok;
}

yvo_error_t drop_request::initialize(const ast::parsed_drop_table & statement, const prerequest & prepared,
                                     error_trace &)
{
    transaction = &prepared.token;
    tables = &prepared.tables;
    if_exists = statement.if_exists;
    return yvo_e_ok;
}

yvo_error_t nuke_request::initialize(const ast::parsed_nuke & statement, const prerequest &, error_trace &)
{
    bucket = statement.bucket_id;
    table = statement.table_name;
    offset = statement.offset;
    return yvo_e_ok;
}

} // namespace yvo::query
