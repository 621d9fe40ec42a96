#pragma once

// The names of a set of privileges, as the query language writes them: what
// SHOW USERS lists, and what a refusal says a request gives.

#include <cstdint>
#include <string>
#include <string_view>

namespace yvo::auth {

// "NONE" for no flag, "ALL" for every flag but DENIED, else the names of the
// flags set in the order of their bits, joined by `separator`.
std::string privilege_names(std::uint64_t privileges, std::string_view separator);

} // namespace yvo::auth
