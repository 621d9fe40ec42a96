#pragma once

// Cuts one long query into queries over consecutive time slices, each small
// enough to run on its own: the statement is prepared as if to run, its
// tables' shard counts over its ranges decide where to cut, and each slice
// is written into a copy of the text in place of its RANGE clause. A
// statement that cannot be cut comes back whole, as the only piece, with the
// reason in the handle's last error.

#include "client/handle/node_client_base.hpp"
#include "query/statement/prerequest.hpp"
#include "util/slice.hpp"

#include <yvo/error.h>

#include <boost/regex.hpp>
#include <tl/expected.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace yvo::query::detail {

// One RANGE(begin, end) item of a RANGE clause, with the opening bracket
// before it and the comma and blanks or closing bracket after it.
inline constexpr std::string_view range_item_pattern =
    R"(\[?\s*RANGE\s*\(\s*([^,)]+)\s*,\s*([^,)]+)\)(,\s*)?\]?)";

using query_pieces = std::vector<std::string>;

// Parses and prepares the statement into `prepared` without running it.
// ORDERBOOK and SLIPPAGE answer yvo_e_skipped, with the reason as the last
// error; a text that does not parse sets the parser's message.
yvo_error_t prepare(slice text, client::node_client_base & handle, prerequest & prepared);

// The pieces of a prepared statement (whole when it cannot be cut).
query_pieces split_prepared(client::node_client_base & handle, const prerequest & prepared,
                            std::string_view text, const boost::regex & range_items);

class splitter
{
  public:
    explicit splitter(client::node_client_base & handle);

    tl::expected<query_pieces, yvo_error_t> operator()(slice text);

  private:
    client::node_client_base & handle_;
    prerequest prepared_;
    boost::regex range_items_;
};

} // namespace yvo::query::detail
