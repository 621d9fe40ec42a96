#pragma once

// The names that begin with "$": pseudo-columns and pseudo-tables that come
// from no table's schema.

#include "language/parse/identifier.hpp"
#include "records/entries/alias.hpp"

namespace yvo::query::reserved {

namespace identifier {

extern const query::identifier table;
extern const query::identifier timestamp;
extern const query::identifier node;
extern const query::identifier rowid;
extern const query::identifier api_version;
extern const query::identifier server_version;

} // namespace identifier

namespace table {

extern const alias<std::string> as_tables;
extern const alias<std::string> multitables;
extern const alias<std::string> none;

} // namespace table

} // namespace yvo::query::reserved
