#pragma once

// The names of the fixed columns that user and grant listings carry, shared
// by the statements that fill them and by the description of their results.

#include <string_view>

namespace yvo::query {

inline constexpr std::string_view user_name_placeholder = "user name";
inline constexpr std::string_view uid_placeholder = "uid";
inline constexpr std::string_view privileges_placeholder = "privileges";
inline constexpr std::string_view super_user_placeholder = "super user";
inline constexpr std::string_view disabled_placeholder = "disabled";
inline constexpr std::string_view inherited_privileges_placeholder = "inherited privileges";
inline constexpr std::string_view user_property_key_placeholder = "property";
inline constexpr std::string_view user_property_value_placeholder = "value";

} // namespace yvo::query
