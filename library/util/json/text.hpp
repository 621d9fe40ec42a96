#pragma once

#include "util/buffer.hpp"

#include <boost/json/value.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace yvo::json {

// Parses the whole text with Boost.JSON's default options. On failure `out` is
// an empty object and the offset is where parsing stopped, in bytes.
std::pair<boost::system::error_code, std::size_t> parse(std::string_view text, boost::json::value & out);

// The compact form, without white space.
std::string generate(const boost::json::value & value);

// The compact form followed by one zero byte.
std::shared_ptr<yvo::buffer> generate_as_buffer(const boost::json::value & value);

// The compact form, without the enclosing quotes when it is a JSON string.
std::string generate_string(const boost::json::value & value);

// generate_string's text, without a terminating zero.
std::shared_ptr<yvo::buffer> generate_string_as_buffer(const boost::json::value & value);

// One member or element per line, `indent` spaces per level; brackets open on
// the line of their key or element and nothing ends with a line break.
// Throws std::length_error for a negative indent.
std::string generate_pretty(const boost::json::value & value, int indent);

// Overwrites the bytes of every string value of the tree with zeros, so that
// secrets read or written through a tree do not outlive it in freed memory.
// Keys are left as they are.
void wipe_strings(boost::json::value & value) noexcept;

// "null", "boolean", "number", "string", "JSON array" or "JSON object".
std::string_view get_type_name(const boost::json::value & value) noexcept;

} // namespace yvo::json
