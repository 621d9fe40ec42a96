#include "language/parse/reserved.hpp"

namespace yvo::query::reserved {

namespace identifier {

const query::identifier table{std::string{"$table"}};
const query::identifier timestamp{std::string{"$timestamp"}};
const query::identifier node{std::string{"$node"}};
const query::identifier rowid{std::string{"$rowid"}};
const query::identifier api_version{std::string{"$api_version"}};
const query::identifier server_version{std::string{"$server_version"}};

} // namespace identifier

namespace table {

const alias<std::string> as_tables = make_alias("$as_tables");
const alias<std::string> multitables = make_alias("$multitables");
const alias<std::string> none = make_alias("$none");

} // namespace table

} // namespace yvo::query::reserved
