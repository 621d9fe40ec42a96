#pragma once

// Turns the texts that a statement's WHERE compares with symbol columns into
// the symbols' codes, and loads in full the symbol tables of the columns its
// conditions read, to be sent with the statement's requests.

#include "client/handle/node_client_base.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class resolve_symbol_literals
{
  public:
    resolve_symbol_literals(client::node_client_base & client, prerequest & prepared)
        : client_{client}, prepared_{prepared}
    {
    }

    yvo_error_t execute() const;

  private:
    client::node_client_base & client_;
    prerequest & prepared_;
};

} // namespace yvo::query
