#include "query/statement/select_requests.hpp"

#include "language/parse/default_time_ranges.hpp"

#include <stdexcept>
#include <variant>

namespace yvo::query {

namespace {

bool is_all_time(const time::interval_list & ranges) noexcept
{
    return ranges.size() == 1 && ranges.front() == default_time_ranges().ranges.front();
}

} // namespace

yvo_error_t select_request::initialize(const ast::parsed_select & statement, prerequest & prepared,
                                       error_trace & trace)
{
    transaction = &prepared.token;
    tables = &prepared.tables;
    prewhere_evaluation = prepared.prewhere_evaluation;
    where_evaluation = prepared.where_evaluation;
    having_evaluation = prepared.having_evaluation;
    restrict_to = prepared.restrict_to;

    join_kind = statement.from.type;
    lookback = &statement.from.lookback;
    skipped_rows = statement.skipped_rows_count;
    max_rows = statement.max_rows;
    ranges = &prepared.ranges;
    group_duration = &prepared.group_duration;
    interpolation = prepared.interpolation;
    order_by = &prepared.order_by;

    // A general table has no time index: only all of time can be read.
    if (!is_asof_join(join_kind) && !is_all_time(prepared.ranges)) {
        for (const auto & [name, table] : prepared.tables)
            if (is_general_table(table)) {
                trace.append_error(
                    "Table '{}' has no $timestamp column: a statement that reads it reads all of its "
                    "rows, without a time range (IN). Leave out IN, or read tables with a $timestamp "
                    "column.",
                    name.name);
                return yvo_e_not_implemented;
            }
    }

    prewhere = &prepared.prewhere;
    where = &prepared.where;
    having = &prepared.having;
    as_tables = &prepared.as_tables_data;
    return yvo_e_ok;
}

yvo_error_t insert_select_request::initialize(const ast::parsed_insert_table & statement,
                                              prerequest & prepared, error_trace & trace)
{
    target = statement.table_name;
    if (!statement.select) throw std::invalid_argument("INSERT without a SELECT source");
    return select_request::initialize(*statement.select, prepared, trace);
}

yvo_error_t copy_select_request::initialize(const ast::parsed_copy_select & statement,
                                            const prerequest & prepared, error_trace &)
{
    const auto & sources = statement.select.from.left_tables;
    if (sources.empty()) throw std::invalid_argument("COPY without a source table");
    source = std::get<named_identifier>(sources.front()).table.str();

    column_names.clear();
    column_names.reserve(statement.select.select_list.size());
    for (const client_function & item : statement.select.select_list)
        if (const auto * column = std::get_if<identifier>(&item.expression.base()))
            column_names.push_back(column->name.c_str());

    ranges = &prepared.ranges;
    path = statement.path;
    format = &statement.format_args;
    overwrite = statement.overwrite;
    return yvo_e_ok;
}

yvo_error_t orderbook_request::initialize(const ast::parsed_orderbook & parsed, const prerequest &,
                                          error_trace &)
{
    engine = static_cast<std::int32_t>(parsed.engine);
    times = parsed.time_definition;
    statement = &parsed;
    return yvo_e_ok;
}

yvo_error_t slippage_request::initialize(const ast::parsed_slippage & parsed, const prerequest &,
                                         error_trace &)
{
    statement = &parsed;
    return yvo_e_ok;
}

} // namespace yvo::query
