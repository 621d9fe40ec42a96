#include "client/node_admin/config/from_json.hpp"

#include "util/text_location.hpp"

#include <fmt/core.h>

namespace yvo::config::detail {

std::string parse_failure_message(std::string_view text, std::size_t offset,
                                  const boost::system::error_code & error)
{
    const char * position = text.data() + offset;
    const auto [line, line_text] = yvo::get_line(text.data(), text.data() + text.size(), position);
    const auto column = static_cast<std::size_t>(position - line_text.data());
    return fmt::format("At line {}: {}.\n{}\n{}^", line, error.message(), line_text,
                       std::string(column, ' '));
}

std::string conversion_failure_message(const json::conversion_state & state)
{
    const std::string_view key{state.key};
    const std::string_view last = key.substr(key.rfind('.') + 1);
    const bool secret = last == "secret_key";
    return fmt::format("At key '{}': {}.\n<{}>: {}", state.key, state.error.message(),
                       json::get_type_name(state.value),
                       secret ? std::string{"(not shown)"} : json::generate_pretty(state.value, 4));
}

} // namespace yvo::config::detail
