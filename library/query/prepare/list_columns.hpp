#pragma once

// Gives every table of a statement its columns and schema values: one schema
// request per table, all of one node's requests in one carrier message, the
// replies matched to their tables by message id. The AS_TABLES pseudo-table
// is not asked for: its columns come from the entries it reads.

#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_token.hpp"
#include "query/statement/prerequest.hpp"
#include "records/tables/ts_root.hpp"
#include "serialization/chord/carrier.hpp"
#include "util/integer_hasher.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace yvo::query {

using message_table_map = std::unordered_map<std::uint64_t, yvo::alias<>, tools::integer_hasher>;

// The column map of a schema record: names without one trailing zero byte,
// the symbol table only for symbol columns, the first column of a name kept.
ast::table_info make_table_info(const kernel::ts_root & schema, bool aggregated_columns);

// What the pass does with a table its node does not hold.
enum class missing_tables : std::uint8_t
{
    // "Could not find table 'name'.", and the node's code.
    refused,
    // Left without columns: a table removed since the statement read it.
    left_out,
    // Left without columns when its node lost its schema record (a damaged
    // table the nodes may still mend); refused when there is no such table.
    lost_schemas_left_out,
};

// Handles the replies of one node; runs on the network thread that received
// them, beside the handlers of other nodes.
struct get_columns_batch_policy
{
    const message_table_map * message_tables;
    table_map * tables;
    std::mutex tables_lock;
    prerequest * prepared;
    std::mutex trace_lock;
    missing_tables missing = missing_tables::refused;
    // A refusal that said what is wrong itself (under `trace_lock`): the
    // run's general line would add nothing true.
    bool said_why = false;

    boost::system::error_code on_success(const client::aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & payload);

  private:
    void append(std::string message);
    void refuse_aggregated(const yvo::alias<> & table);
};

class list_columns
{
  public:
    // `missing`: what a table the nodes do not hold does to the pass.
    // `skip`: the pass does nothing.
    list_columns(client::node_client_base & client, prerequest & prepared, missing_tables missing, bool skip)
        : list_columns{client, prepared, prepared.tables, missing, skip}
    {
    }
    // The columns of the tables of `into` (not the statement's own map),
    // asked under the statement's transaction, its failures in its trace.
    list_columns(client::node_client_base & client, prerequest & prepared, table_map & into,
                 missing_tables missing, bool skip)
        : client_{client}, prepared_{prepared}, tables_{into}, missing_{missing}, skip_{skip}
    {
    }

    yvo_error_t execute();
    // Queues one request per table (but the AS_TABLES one) into `token`.
    yvo_error_t init_batch(client::batch_token & token);
    // Runs what init_batch queued and words its failure.
    yvo_error_t run_batch(client::batch_token & token);

  private:
    client::node_client_base & client_;
    prerequest & prepared_;
    table_map & tables_;
    message_table_map message_tables_;
    missing_tables missing_;
    bool skip_;
};

} // namespace yvo::query
