#pragma once

#include "util/json/converter.hpp"
#include "util/json/text.hpp"

#include <boost/system/error_code.hpp>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace yvo::config {

namespace detail {

// "At line N: <error>.\n<line>\n<spaces>^", pointing at `offset` in `text`.
std::string parse_failure_message(std::string_view text, std::size_t offset,
                                  const boost::system::error_code & error);

// "At key '<path>': <error>.\n<<kind>>: <value indented by 4>". The value of
// a member named like a secret is not shown.
std::string conversion_failure_message(const json::conversion_state & state);

} // namespace detail

// Reads a configuration value from zero-terminated JSON text. On failure the
// message points at the fault; on success it is empty.
template <typename T> std::pair<boost::system::error_code, std::string> from_json(const char * text, T & out)
{
    const std::string_view whole{text, std::strlen(text)};
    boost::json::value value;
    if (const auto [error, offset] = json::parse(whole, value); error) {
        return {error, detail::parse_failure_message(whole, offset, error)};
    }
    json::conversion_state state = json::convert_from_json_tree(value, out);
    std::pair<boost::system::error_code, std::string> outcome;
    if (state.error) outcome = {state.error, detail::conversion_failure_message(state)};
    // Configuration texts can carry credentials: no copy outlives the read.
    json::wipe_strings(value);
    json::wipe_strings(state.value);
    return outcome;
}

} // namespace yvo::config
