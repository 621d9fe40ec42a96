#pragma once

#include <boost/json/value.hpp>
#include <boost/system/error_code.hpp>

#include <string>

namespace yvo::json {

// The outcome of reading one document: the first failure, the dotted key path
// of the failing member from the document's root (empty when nothing failed or
// the root itself failed) and a copy of its JSON value (null unless a member failed).
struct conversion_state
{
    boost::system::error_code error;
    std::string key;
    boost::json::value value;
};

} // namespace yvo::json
