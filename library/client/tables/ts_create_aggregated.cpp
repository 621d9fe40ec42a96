#include "client/tables/ts_create_aggregated.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tables/creation_rolled_back.hpp"
#include "client/tables/ts_create.hpp"
#include "client/tags/tag_writes.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "network/client.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace yvo::client {

namespace {

// The root was made and a later step failed (`error`); the transaction
// rolled back, every node confirmed it, and the table reads present (made
// again by another client meanwhile) or cannot be read.
outcome aggregated_table_may_stand(const yvo::alias<> & table, yvo_error_t error)
{
    return outcome::may_have(fmt::format(
        "Creating table '{}': a step after the table was made failed ({}); the statement's transaction was "
        "rolled back, but a table of this name may stand. Read it (SHOW TABLE {}) before running the "
        "statement again.",
        table.name, error_string(error), table.name));
}

} // namespace

outcome ts_create_aggregated(node_client_base & handle, const yvo::alias<> & table, std::chrono::seconds ttl,
                             const std::vector<kernel::column_description> & columns, bool if_not_exists,
                             const kernel::ts_aggregated & aggregated, const std::vector<yvo::alias<>> & tags)
{
    transaction_token token;
    if (const yvo_error_t code =
            token.initialize(handle, yvo::id{}, ring_mapping::cached, uuid_generation::generate);
        is_failure(code))
        return outcome_of(code);
    outcome root;
    yvo_error_t error = yvo_e_ok;
    std::string note;
    {
        transaction<node_client_base> txn{handle, std::move(token)};
        root = ts_create_aggregated_root(txn, table, ttl, columns, if_not_exists, aggregated);
        error = root.code;
        if (root.made() && !is_failure(error)) {
            error = ts_create_aggregated_bucket(txn, table, ttl, aggregated).code;
            // The creation forgives an existing table but not its existing
            // bucket: under IF NOT EXISTS both mean the table is there.
            if (error == yvo_e_alias_already_exists && if_not_exists) error = yvo_e_ok;
            if (!is_failure(error) && !tags.empty()) error = attach_tags(handle, txn, table, tags);
        }
        error = finalize_standing_changes(txn, error, note);
    }
    if (!note.empty()) return outcome::may_have(std::move(note), error);
    if (!is_failure(error)) return outcome::done(error);
    // A creation whose own answer was lost says what it knows: a request of
    // it may still come to its node.
    if (root.unknown()) return root;
    // Refused at the root: nothing was made.
    if (!root.made() || is_failure(root.code)) return root;
    const auto state = read_created_table(handle, table, whole_time_shard, columns);
    if (state == created_table_state::absent) return nothing_of_creation_stands(table, error, state);
    return aggregated_table_may_stand(table, error);
}

} // namespace yvo::client
