#pragma once

// IMPORT: the rows of the file that preparation opened, converted batch by
// batch into typed push columns and written with FAST or ASYNC pushes. While
// the file is sorted by time, rows go out once a shard-sized window is
// full; the rows of an unsorted file go out in one push at its end. Bad rows
// and cells are collected up to MAX_ERRORS and reported as messages.
//
// The next batch is read while one is converted (its columns side by side on
// the oneTBB workers), and the rows of the next window are read and
// converted while a window's push is out; one push is out at a time. The
// statement's outcome is that of reading, converting and pushing one after
// another: a failed push ends it before the errors of any row read after
// that push began, and no row after it is sent.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "query/statement/data_requests.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

class execute_import
{
  public:
    execute_import(client::node_client_base & client, client::transaction_token & transaction,
                   const import_request & request, intermediate_results & results)
        : client_{client}, transaction_{transaction}, request_{request}, results_{results}
    {
    }

    yvo_error_t execute();

  private:
    client::node_client_base & client_;
    client::transaction_token & transaction_;
    const import_request & request_;
    intermediate_results & results_;
};

} // namespace yvo::query
