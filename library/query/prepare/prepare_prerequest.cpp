#include "query/prepare/prepare_prerequest.hpp"

#include "query/find/fetch_tables_range.hpp"
#include "query/find/fetch_timestamps.hpp"
#include "query/find/find_as_tables.hpp"
#include "query/find/find_entries.hpp"
#include "query/find/find_from.hpp"
#include "query/find/find_where_conditions.hpp"
#include "query/prepare/check_bucket_grid.hpp"
#include "query/prepare/check_import_push_mode.hpp"
#include "query/prepare/check_ttl.hpp"
#include "query/prepare/check_unique_columns.hpp"
#include "query/prepare/check_where_columns.hpp"
#include "query/prepare/expand_named_window.hpp"
#include "query/prepare/expand_star.hpp"
#include "query/prepare/list_columns.hpp"
#include "query/prepare/list_functions.hpp"
#include "query/prepare/load_and_validate_import_file.hpp"
#include "query/prepare/locate_timezones.hpp"
#include "query/prepare/name_columns.hpp"
#include "query/prepare/pending_passes.hpp"
#include "query/prepare/pipeline.hpp"
#include "query/prepare/qualify_where_conditions.hpp"
#include "query/prepare/refuse_mixed_zone_branches.hpp"
#include "query/prepare/register_target_table.hpp"
#include "query/prepare/resolve_symbol_literals.hpp"
#include "query/prepare/set_apart_sub_select_tables.hpp"
#include "query/prepare/set_pivot.hpp"
#include "query/prepare/set_ranges.hpp"
#include "query/prepare/set_tables.hpp"
#include "query/prepare/set_trivial_conditions.hpp"
#include "query/prepare/show_result_columns.hpp"
#include "query/prepare/validate_client_functions.hpp"
#include "query/prepare/validate_copy_select.hpp"
#include "query/prepare/validate_create_aggregated_table.hpp"
#include "query/prepare/validate_group_by.hpp"
#include "query/prepare/validate_having_clause.hpp"
#include "query/prepare/validate_insert.hpp"
#include "query/prepare/validate_order_by.hpp"
#include "query/prepare/validate_subqueries.hpp"
#include "query/prepare/validate_tags.hpp"
#include "query/prepare/validate_update.hpp"
#include "query/prepare/validate_where_duplicate.hpp"
#include "query/prepare/validate_window.hpp"
#include "query/statement/init_transaction.hpp"

namespace yvo::query {

namespace {

using kind = statement_kind;

// The RESTRICT TO clause of statements that cannot have one.
const restrict_to_clause & no_restriction() noexcept
{
    static const restrict_to_clause none;
    return none;
}

// The constant true, for the conditions a statement kind lacks.
const conditional_expression & always_true() noexcept
{
    static const conditional_expression condition{true};
    return condition;
}

// The statements that only need their transaction.
yvo_error_t prepare_with_transaction(node_client_base & client, prerequest & prepared, statement_kind code)
{
    return run_pipeline(prepared, code, [&] { return init_transaction{client, prepared}; });
}

// The statements on a table list: transaction, found tables, their columns,
// then the kind's own last pass.
template <typename Statement, typename Last>
yvo_error_t prepare_listed_tables(node_client_base & client, const Statement & statement,
                                  prerequest & prepared, statement_kind code, Last && last)
{
    const auto & right = get_right_join(statement);
    return run_pipeline(
        prepared, code,
        [&] {
            return init_transaction{client, prepared};
        },
        [&] {
            return find_from{client, statement.tables, right, prepared};
        },
        [&] {
            return set_tables{statement.tables, right, nullptr, false, prepared};
        },
        [&] {
            return list_columns{client, prepared, missing_tables::refused, false};
        },
        std::forward<Last>(last));
}

// The statements on entries: transaction, the entries found, then the kind's
// own last pass.
template <typename Last>
yvo_error_t prepare_entries(node_client_base & client, const table_source_list & entries,
                            prerequest & prepared, statement_kind code, Last && last)
{
    const table_source_list & right = get_right_join(entries);
    return run_pipeline(
        prepared, code,
        [&] {
            return init_transaction{client, prepared};
        },
        [&] {
            return find_from{client, entries, right, prepared};
        },
        [&] {
            return set_entries{entries, right, prepared};
        },
        std::forward<Last>(last));
}

template <typename Statement>
yvo_error_t prepare_tags(node_client_base & client, const Statement & statement, prerequest & prepared,
                         statement_kind code)
{
    return prepare_entries(client, statement.tables, prepared, code, [&] {
        return validate_tags{prepared, prepared.tables, statement};
    });
}

} // namespace

const table_source_list & get_right_join(const ast::parsed_select & statement) noexcept
{
    return statement.from.right_tables;
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_alter_table & statement,
                               prerequest & prepared)
{
    const auto & right = get_right_join(statement);
    return run_pipeline(
        prepared, kind::alter_table,
        [&] {
            return check_ttl{"SET TTL", statement.ttl, statement.ttl_subsecond_ns, prepared.errors.messages};
        },
        [&] {
            return check_unique_columns{statement.columns_to_add, statement.columns_to_drop,
                                        prepared.errors.messages};
        },
        [&] {
            return init_transaction{client, prepared};
        },
        [&] {
            return find_from{client, statement.tables, right, prepared};
        },
        [&] {
            return set_tables{statement.tables, right, nullptr, false, prepared};
        },
        [&] {
            return list_columns{client, prepared, missing_tables::refused, false};
        });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_alter_user &,
                               prerequest & prepared)
{
    return prepare_with_transaction(client, prepared, kind::alter_user);
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_analyze & statement,
                               prerequest & prepared)
{
    return prepare_listed_tables(client, statement, prepared, kind::analyze,
                                 [&] { return add_analyze_columns{prepared}; });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_attach_tags & statement,
                               prerequest & prepared)
{
    return prepare_tags(client, statement, prepared, kind::attach_tags);
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_copy_select & statement,
                               prerequest & prepared)
{
    // COPY opens no transaction.
    return run_pipeline(
        prepared, kind::copy_select,
        [&] {
            return validate_copy_select{client, statement, prepared};
        },
        [&] {
            return set_ranges{statement.select.time_ranges, prepared};
        });
}

yvo_error_t prepare_prerequest(node_client_base & client,
                               const ast::parsed_create_aggregated_table & statement, prerequest & prepared)
{
    return run_pipeline(
        prepared, kind::create_aggregated_table,
        [&] {
            return check_ttl{"TTL", statement.ttl, statement.ttl_subsecond_ns, prepared.errors.messages};
        },
        [&] {
            return check_unique_columns{statement.columns, prepared.errors.messages};
        },
        [&] {
            return validate_window{client, statement, prepared};
        },
        [&] {
            return validate_create_aggregated_table{statement, prepared};
        });
}

yvo_error_t prepare_prerequest(node_client_base &, const ast::parsed_create_table & statement,
                               prerequest & prepared)
{
    return run_pipeline(
        prepared, kind::create_table,
        [&] {
            return check_ttl{"TTL", statement.ttl, statement.ttl_subsecond_ns, prepared.errors.messages};
        },
        [&] {
            return check_unique_columns{statement.columns, prepared.errors.messages};
        });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_create_user &,
                               prerequest & prepared)
{
    return prepare_with_transaction(client, prepared, kind::create_user);
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_delete & statement,
                               prerequest & prepared)
{
    const auto & right = get_right_join(statement);
    return run_pipeline(
        prepared, kind::delete_rows,
        [&] {
            return init_transaction{client, prepared};
        },
        [&] {
            return find_from{client, statement.tables, right, prepared};
        },
        [&] {
            return set_tables{statement.tables, right, nullptr, false, prepared};
        },
        [&] {
            return locate_timezones{always_true(), statement.where, always_true(), prepared};
        },
        [&] {
            return set_trivial_conditions{false, no_restriction(), prepared};
        },
        [&] {
            return set_ranges{statement.ranges, prepared};
        },
        [&] {
            return find_where_conditions{client, prepared};
        },
        [&] {
            return list_columns{client, prepared, missing_tables::refused, false};
        },
        [&] { return check_where_columns{prepared}; },
        [&] {
            return resolve_symbol_literals{client, prepared};
        },
        [&] {
            return validate_where_duplicate{statement.where_duplicate, prepared};
        });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_detach_tags & statement,
                               prerequest & prepared)
{
    return prepare_tags(client, statement, prepared, kind::detach_tags);
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_drop_table & statement,
                               prerequest & prepared)
{
    const auto & right = get_right_join(statement);
    return run_pipeline(
        prepared, kind::drop_table,
        [&] {
            return init_transaction{client, prepared};
        },
        [&] {
            return find_from{client, statement.tables, right, prepared};
        },
        [&] {
            return set_tables{statement.tables, right, nullptr, statement.if_exists, prepared};
        });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_drop_user &,
                               prerequest & prepared)
{
    return prepare_with_transaction(client, prepared, kind::drop_user);
}

yvo_error_t prepare_prerequest(node_client_base &, const ast::parsed_drop_user_properties &,
                               prerequest & prepared)
{
    prepared.statement_kind = kind::drop_user_properties;
    return yvo_e_ok;
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_get_tags & statement,
                               prerequest & prepared)
{
    return prepare_entries(client, statement.tables, prepared, kind::get_tags,
                           [&] { return set_get_tags_entries{prepared}; });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_grant & statement,
                               prerequest & prepared)
{
    const auto & right = get_right_join(statement);
    return run_pipeline(
        prepared, kind::grant,
        [&] {
            return init_transaction{client, prepared};
        },
        [&] {
            return find_from{client, statement.targets, right, prepared};
        },
        [&] {
            return set_entries{statement.targets, right, prepared};
        });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_import_table & statement,
                               prerequest & prepared)
{
    // The push mode is checked after the column listing, so that a table
    // that cannot be listed reports that first.
    return run_pipeline(
        prepared, kind::import,
        [&] {
            return init_transaction{client, prepared};
        },
        [&] {
            return register_target_table{statement.table_name, prepared};
        },
        [&] {
            return list_columns{client, prepared, missing_tables::refused, false};
        },
        [&] {
            return check_import_push_mode{statement, prepared};
        },
        [&] {
            return load_and_validate_import_file{statement, prepared};
        });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_insert_table & statement,
                               prerequest & prepared)
{
    if (statement.select) {
        // Prepared as its SELECT (code 1); a refused SELECT leaves no message.
        const yvo_error_t code = prepare_prerequest(client, *statement.select, prepared);
        if (client::is_failure(code)) prepared.errors.messages.clear();
        return code;
    }
    return run_pipeline(
        prepared, kind::insert,
        [&] {
            return check_unique_columns{statement.columns, prepared.errors.messages};
        },
        [&] {
            return init_transaction{client, prepared};
        },
        [&] {
            return register_target_table{statement.table_name, prepared};
        },
        [&] {
            return list_columns{client, prepared, missing_tables::refused, false};
        },
        [&] {
            return validate_insert{statement, prepared};
        });
}

yvo_error_t prepare_prerequest(node_client_base &, const ast::parsed_nuke &, prerequest & prepared)
{
    prepared.statement_kind = kind::nuke;
    return yvo_e_ok;
}

// The book is read on the client through the statement's SELECT, which the
// engine checks itself: no transaction, no pass, and the kind stays none.
yvo_error_t prepare_prerequest(node_client_base &, const ast::parsed_orderbook &, prerequest &)
{
    return yvo_e_ok;
}

yvo_error_t prepare_prerequest(node_client_base &, const ast::parsed_slippage &, prerequest &)
{
    return yvo_e_ok;
}

yvo_error_t prepare_prerequest(node_client_base &, const ast::parsed_put &, prerequest & prepared)
{
    prepared.statement_kind = kind::put;
    return yvo_e_ok;
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_reload_user_config &,
                               prerequest & prepared)
{
    return prepare_with_transaction(client, prepared, kind::reload_user_config);
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_repair_table & statement,
                               prerequest & prepared)
{
    // Tables a FIND does not find are allowed, and so are schemas missing on
    // their node's disk (the table is damaged, and the nodes may mend its
    // shards); a table named that does not exist is named as not found, as
    // a SELECT names it, never repaired as a table with nothing to mend.
    // The INDEX form lists no columns at all.
    const auto & right = get_right_join(statement);
    const bool index_only = statement.kind == repair_kind::index;
    return run_pipeline(
        prepared, kind::repair_table,
        [&] {
            return init_transaction{client, prepared};
        },
        [&] {
            return find_from{client, statement.tables, right, prepared};
        },
        [&] {
            return set_tables{statement.tables, right, nullptr, true, prepared};
        },
        [&] {
            return set_ranges{statement.ranges, prepared};
        },
        [&] {
            return list_columns{client, prepared, missing_tables::lost_schemas_left_out, index_only};
        },
        [&] { return add_repair_columns{prepared}; });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_revoke & statement,
                               prerequest & prepared)
{
    const auto & right = get_right_join(statement);
    return run_pipeline(
        prepared, kind::revoke,
        [&] {
            return init_transaction{client, prepared};
        },
        [&] {
            return find_from{client, statement.targets, right, prepared};
        },
        [&] {
            return set_entries{statement.targets, right, prepared};
        });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_select & statement,
                               prerequest & prepared)
{
    const auto & left = statement.from.left_tables;
    const auto & right = get_right_join(statement);
    // Read by the finalization and the query splitter: without it
    // an ASOF JOIN would come back as its tables' rows side by side.
    prepared.join_kind = statement.from.type;
    return run_pipeline(
        prepared, kind::select,
        [&] {
            return init_transaction{client, prepared};
        },
        [&] {
            return find_from{client, left, right, prepared};
        },
        [&] {
            return find_as_tables{client, left, right, prepared};
        },
        [&] {
            return set_tables{left, right, &statement, false, prepared};
        },
        [&] {
            return list_columns{client, prepared, missing_tables::refused, false};
        },
        [&] { return set_apart_sub_select_tables{prepared}; },
        [&] {
            return expand_star{statement, prepared};
        },
        [&] { return validate_subqueries{prepared}; },
        [&] {
            return validate_group_by{statement, prepared};
        },
        [&] { return validate_client_functions{prepared}; },
        [&] {
            return refuse_mixed_zone_branches{client, prepared};
        },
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
            return fetch_timestamps{client, statement, prepared};
        },
        [&] {
            return fetch_tables_range{client, prepared};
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
        },
        [&] {
            return find_where_conditions{client, prepared};
        },
        [&] {
            return resolve_symbol_literals{client, prepared};
        },
        [&] {
            return set_pivot{statement, prepared};
        },
        [&] { return check_bucket_grid{prepared}; });
}

yvo_error_t prepare_prerequest(node_client_base &, const ast::parsed_set_user_properties &,
                               prerequest & prepared)
{
    prepared.statement_kind = kind::set_user_properties;
    return yvo_e_ok;
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_show_disk_usage & statement,
                               prerequest & prepared)
{
    return prepare_entries(client, statement.tables, prepared, kind::show_disk_usage, [&] {
        return show_disk_usage{statement, prepared};
    });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_show_grants & statement,
                               prerequest & prepared)
{
    return prepare_entries(client, statement.tables, prepared, kind::show_grants,
                           [&] { return set_show_grants_entries{prepared}; });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_show_table & statement,
                               prerequest & prepared)
{
    return prepare_entries(client, statement.tables, prepared, kind::show_table,
                           [&] { return set_show_table{prepared}; });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_show_tables &,
                               prerequest & prepared)
{
    return run_pipeline(
        prepared, kind::show_tables,
        [&] {
            return init_transaction{client, prepared};
        },
        [&] { return show_tables{prepared}; });
}

yvo_error_t prepare_prerequest(node_client_base &, const ast::parsed_show_user_properties &,
                               prerequest & prepared)
{
    // No transaction: the properties are the handle's own.
    return run_pipeline(prepared, kind::show_user_properties,
                        [&] { return set_show_user_properties{prepared}; });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_show_users &,
                               prerequest & prepared)
{
    return run_pipeline(
        prepared, kind::show_users,
        [&] {
            return init_transaction{client, prepared};
        },
        [&] { return set_show_users{prepared}; });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_trim & statement,
                               prerequest & prepared)
{
    return prepare_listed_tables(client, statement, prepared, kind::trim_table,
                                 [&] { return add_trim_columns{prepared}; });
}

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_update & statement,
                               prerequest & prepared)
{
    const auto & right = get_right_join(statement);
    return run_pipeline(
        prepared, kind::update,
        [&] {
            return init_transaction{client, prepared};
        },
        [&] {
            return find_from{client, statement.tables, right, prepared};
        },
        [&] {
            return set_tables{statement.tables, right, nullptr, false, prepared};
        },
        [&] {
            return list_columns{client, prepared, missing_tables::refused, false};
        },
        [&] {
            return validate_update{statement, prepared};
        },
        [&] {
            return locate_timezones{always_true(), statement.where, always_true(), prepared};
        },
        [&] {
            return set_trivial_conditions{false, no_restriction(), prepared};
        },
        [&] {
            return set_ranges{statement.ranges, prepared};
        },
        [&] { return check_where_columns{prepared}; },
        [&] {
            return find_where_conditions{client, prepared};
        },
        [&] {
            return resolve_symbol_literals{client, prepared};
        });
}

yvo_error_t prepare_prerequest(node_client_base & client, const find_request & request, prerequest & prepared)
{
    return run_pipeline(
        prepared, kind::find,
        [&] {
            return init_transaction{client, prepared};
        },
        [&] {
            return process_find_request{client, request, prepared};
        });
}

} // namespace yvo::query
