#pragma once

// What the FIND passes share: one request made ready and run (tags joined,
// `$table` refused where no table is named), a list of requests run one
// after the other, and the preparation pass of a FIND statement.

#include "client/handle/node_client_base.hpp"
#include "language/parse/find_request.hpp"
#include "query/find/find_results.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <tl/expected.hpp>

#include <functional>
#include <vector>

namespace yvo::query {

// Joins each run of adjacent text parts of a tag into one part; identifier
// parts stay where they are. Other criteria are left alone.
void normalize_request_element(find_request::element & element);

class find_entries_base
{
  public:
    find_entries_base(client::node_client_base & client, std::vector<find_request> requests,
                      prerequest & prepared)
        : client_{client}, requests_{std::move(requests)}, prepared_{prepared}
    {
    }

    // Normalises `request` in place, runs it and sorts what it found.
    tl::expected<find_results, yvo_error_t> process_request(find_request & request);
    // Runs every request in order (on a copy) and hands each result to
    // `transform`; the first failing request's code ends the run.
    yvo_error_t execute_and_transform(const std::function<void(find_request &, find_results &)> & transform);

  protected:
    client::node_client_base & client_;
    std::vector<find_request> requests_;
    prerequest & prepared_;
};

// The FIND statement's one request: its entries go to the statement's
// found tables.
class process_find_request
{
  public:
    process_find_request(client::node_client_base & client, const find_request & request,
                         prerequest & prepared)
        : base_{client, {request}, prepared}, prepared_{prepared}
    {
    }

    yvo_error_t execute();

  private:
    find_entries_base base_;
    prerequest & prepared_;
};

} // namespace yvo::query
