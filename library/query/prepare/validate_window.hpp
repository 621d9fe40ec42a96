#pragma once

// The window clause of CREATE AGGREGATED TABLE: PARTITION BY names distinct
// and declared, window and hop sizes of one kind (rows or durations) and
// both greater than zero.

#include "client/handle/node_client_base.hpp"
#include "language/parse/data_statements.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <string_view>
#include <vector>

namespace yvo::query {

class validate_window
{
  public:
    validate_window(client::node_client_base & client, const ast::parsed_create_aggregated_table & statement,
                    prerequest & prepared);

    // 0, or yvo_e_invalid_query with one message in the trace.
    yvo_error_t execute() const;
    bool check_valid_partition() const;
    bool check_valid_size() const;

  private:
    prerequest & prepared_;
    std::vector<std::string_view> declared_;
    std::vector<std::string_view> partition_;
    ast::window_size_value size_;
    ast::window_size_value hop_;
};

} // namespace yvo::query
