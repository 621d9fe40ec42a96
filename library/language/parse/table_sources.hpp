#pragma once

// What a statement reads from or acts on: tables named one by one, the
// tables a FIND request finds, or (after a join) AS_TABLES(FIND(...)).

#include "language/parse/find_request.hpp"
#include "language/parse/identifier.hpp"

#include <list>
#include <string>
#include <variant>

namespace yvo::query {

// A table by name, with the alias written after AS (empty without one).
struct named_identifier
{
    std::string alias;
    identifier table;

    friend bool operator==(const named_identifier &, const named_identifier &) = default;
};

// AS_TABLES(FIND(...)): the found entries taken as tables, unchecked.
struct as_tables_request
{
    find_request request;

    friend bool operator==(const as_tables_request &, const as_tables_request &) = default;
};

// The alternatives' order is the index consumers dispatch on.
using table_source = std::variant<named_identifier, find_request, as_tables_request>;
using table_source_list = std::list<table_source>;

} // namespace yvo::query
