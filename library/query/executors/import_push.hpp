#pragma once

// IMPORT's pushes: the typed columns one push takes, the record every push
// of the statement shares, and the sending of one window's rows.

#include "client/handle/node_client_base.hpp"
#include "client/push/messages_sender.hpp"
#include "client/push/push_schemas.hpp"
#include "client/push/pushes_beside_moves.hpp"
#include "client/requests/transaction_token.hpp"
#include "formats/import_reader.hpp"
#include "query/executors/import_cells.hpp"

#include <yvo/batch_push.h>
#include <yvo/error.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace yvo::query {

struct push_column_list
{
    // Element 0 is "$timestamp"; then the table's columns by name.
    send_vector<yvo_exp_batch_push_column_t> columns;
    send_vector<send_buffer> buffers;
};

// What every push of the statement shares: the table record, the schema it
// was checked against and the push options.
struct table_metadata
{
    yvo_exp_batch_push_table_t table{};
    client::schemas_result_t schemas;
    yvo_exp_batch_options_t options{};
};

// The options of a FAST or ASYNC push; none for any other mode.
std::optional<yvo_exp_batch_options_t> options_of(yvo_exp_batch_push_mode_t mode) noexcept;

// Points the push columns at their buffers and fills the record's data.
// Every buffer must hold one value per row: a shorter one would be read
// past its end (yvo_e_internal_local).
yvo_error_t prepare_api_buffers(push_column_list & list, yvo_exp_batch_push_table_t & table);

void clear_buffers(push_column_list & list);

// `gate` holds the push back until the one before it went through;
// `in_order` says whether the rows are in time order, as the statement saw
// them arrive. A deduplicating push whose rows were all written while a
// change of the table's time to live started (a row may stand beside one
// that change moved) answers yvo_e_partial_failure with `change_met` set.
// `taken`: the rows of the shards their nodes took, which stand whatever
// the push answers (a push that waits for its nodes).
yvo_error_t send_columns(client::node_client_base & client, const client::transaction_token & transaction,
                         const table_metadata & metadata, const yvo_exp_batch_push_table_t & table,
                         bool in_order, const client::send_gate & gate, bool & change_met,
                         std::uint64_t & taken);

// The rows of `tables` (rows of the statement's table its nodes refused)
// sent again with the table as the cluster holds it now; `sent` receives
// what was refused again and the table as it was used; `change_met` as
// for send_columns.
yvo_error_t send_rows_again(client::node_client_base & client, const client::transaction_token & transaction,
                            const table_metadata & metadata,
                            std::span<const yvo_exp_batch_push_table_t> tables, client::sent_rows & sent,
                            bool & change_met);

// The rows of one push, gathered or on their way: the columns pointing at
// their buffers, and the batches whose cells the text records point into.
struct import_window
{
    push_column_list list;
    yvo_exp_batch_push_table_t table{};
    std::vector<std::shared_ptr<formats::arrow::record_batch>> retained;
    // Whether the rows so far are in time order.
    bool in_order = true;
    // The rows of the file the window's batches held, numbered as the
    // statement's messages number them (0: none yet).
    std::uint64_t first_row = 0;
    std::uint64_t last_row = 0;
    // Its rows were written while a change of the table's time to live
    // started (send_columns).
    bool change_met = false;
    // The rows of its shards their nodes took (send_columns).
    std::uint64_t taken = 0;

    void clear()
    {
        clear_buffers(list);
        retained.clear();
        in_order = true;
        first_row = last_row = 0;
        change_met = false;
        taken = 0;
    }
};

} // namespace yvo::query
