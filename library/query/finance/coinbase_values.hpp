#pragma once

// The values of Coinbase JSON documents: decimal numbers held in JSON
// strings, and product table names.

#include "time/timespec.hpp"

#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>

namespace yvo::finance::coinbase {

// The number a JSON string spells in JSON number syntax (characters after it
// ignored); NaN when it does not start with one, or for any other JSON kind.
double parse_double(const boost::json::value & value);
double parse_double(std::string_view text);
// NaN unless `value` is an object holding `member`.
double parse_double(const boost::json::value & value, std::string_view member);

// The timestamp a text spells in the query language; {0, 0} when it does not.
yvo::timespec parse_timestamp(std::string_view text);

// "coinbase/{product}/{name}" with the product sanitized.
std::string make_table_name(std::string_view product, std::string_view name);

// A product as statements may give it: [A-Za-z0-9][A-Za-z0-9._-]{0,63}.
bool is_valid_product(std::string_view product) noexcept;

// Lower-cased in ASCII, "-" turned into "_".
std::string sanitize_product_name(std::string_view product);

} // namespace yvo::finance::coinbase
