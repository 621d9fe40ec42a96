#pragma once

#include "client/node_admin/config/column_options.hpp"
#include "client/node_admin/config/tiered_path.hpp"

#include <boost/any.hpp>

#include <string>
#include <vector>

// Hooks through which Boost.Program_options reads these types from an option's
// JSON text; found by argument-dependent lookup.
namespace yvo::config {

void validate(boost::any & holder, const std::vector<std::string> & texts, tiered_path *, int);

void validate(boost::any & holder, const std::vector<std::string> & texts, column_options_map *, int);

} // namespace yvo::config
