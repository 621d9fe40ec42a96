#pragma once

// Sends a checked push: one message per shard, gathered into batches bounded
// by three quarters of the cluster's incoming buffer, each batch run grouped
// per owning node; a transactional push ends with a direct commit (one shard
// entry written) or a precommit and commit (several), and a rollback of what
// was written when anything failed.

#include "client/handle/async_push_ledger.hpp"
#include "client/push/push_checks.hpp"
#include "client/push/push_messages.hpp"
#include "client/push/push_table_info.hpp"
#include "client/push/symbol_codes.hpp"
#include "client/requests/transaction_token.hpp"
#include "records/tables/ts_column_index.hpp"

#include <yvo/batch_push.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace yvo::client {

class node_client_base;

// Called once before the first batch of a push goes out; a failure it
// returns ends the push with that code, nothing sent. It lets a push be
// built while the one before it is still on its way.
using send_gate = std::function<yvo_error_t()>;

// The rows of one shard of a push that is not transactional that its node
// refused, and the code it refused them with: rows [first_row, first_row +
// row_count) of table `table` of the push.
struct refused_shard
{
    std::size_t table = 0;
    std::size_t first_row = 0;
    std::size_t row_count = 0;
    yvo_error_t code = yvo_e_ok;
};

// What a push tells beyond its outcome: the shards refused (a push that is
// not transactional: the others were stored), and a gate run once every
// message of a transactional push was accepted, before its commit (a
// failure it returns rolls the push back and is its outcome).
struct push_sending
{
    std::vector<refused_shard> * refused = nullptr;
    // With `refused`: the rows of the shards their nodes took.
    std::uint64_t * taken = nullptr;
    send_gate before_commit;
    // An asynchronous client push's check for once its nodes answered
    // (async_push_ledger.hpp), which its every sending carries.
    std::shared_ptr<const after_answer_check> after_answered;
};

// 0 when every message was accepted, else the first failure. `infos` holds,
// per table, the table the push checked: every message is built from it.
// Throws api_exception for a message that alone exceeds the batch limit and
// for columns the tables lack. `readings`, one per table when given, hold
// what the push's checks measured of the tables' values.
yvo_error_t send_messages(node_client_base & handle, const transaction_token & token,
                          const yvo_exp_batch_options_t & options,
                          std::span<const yvo_exp_batch_push_table_t> tables,
                          const yvo_exp_batch_push_table_schema_t * schemas,
                          std::span<const std::optional<push_table_info>> infos, const symbol_codes & codes,
                          std::span<const std::vector<kernel::ts_column_index>> deduplication_columns,
                          std::span<const table_reading> readings = {}, const send_gate & gate = {},
                          const push_sending & sending = {});

// Sends `messages` (transactional pushes, of no rows as a rule) in a
// transaction that is rolled back whatever the nodes answer, so that none of
// them is kept: the first failure, or 0 when every node took its message.
yvo_error_t send_withdrawn(node_client_base & handle, const transaction_token & token,
                           std::vector<push_message> messages);

} // namespace yvo::client
