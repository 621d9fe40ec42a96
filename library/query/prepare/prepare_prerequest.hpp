#pragma once

// The preparation of each statement kind: records the kind's code in the
// prerequest, then runs the kind's passes in their fixed order (run rule in
// pipeline.hpp). ORDERBOOK and SLIPPAGE have nothing to prepare.

#include "client/handle/node_client_base.hpp"
#include "language/parse/find_request.hpp"
#include "language/parse/parsed_statement.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

using client::node_client_base;

yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_alter_table & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_alter_user & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_analyze & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_attach_tags & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_copy_select & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client,
                               const ast::parsed_create_aggregated_table & statement, prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_create_table & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_create_user & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_delete & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_detach_tags & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_drop_table & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_drop_user & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_drop_user_properties & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_get_tags & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_grant & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_import_table & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_insert_table & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_nuke & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_orderbook & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_put & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_reload_user_config & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_repair_table & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_revoke & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_select & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_set_user_properties & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_slippage & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_show_disk_usage & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_show_grants & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_show_table & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_show_tables & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_show_user_properties & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_show_users & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_trim & statement,
                               prerequest & prepared);
yvo_error_t prepare_prerequest(node_client_base & client, const ast::parsed_update & statement,
                               prerequest & prepared);
// A FIND request run on its own: its entries are merged into found_entries.
yvo_error_t prepare_prerequest(node_client_base & client, const find_request & request,
                               prerequest & prepared);

// The right-join list of a statement: a SELECT's right tables, an empty list
// (shared, never modified) for every other kind.
const table_source_list & get_right_join(const ast::parsed_select & statement) noexcept;
template <typename Statement> const table_source_list & get_right_join(const Statement &) noexcept
{
    static const table_source_list none;
    return none;
}

} // namespace yvo::query
