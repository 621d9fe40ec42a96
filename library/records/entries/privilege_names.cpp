#include "records/entries/privilege_names.hpp"

#include "records/entries/privilege.hpp"

#include <array>
#include <utility>

namespace yvo::auth {

namespace {

constexpr std::array<std::pair<std::uint64_t, std::string_view>, 15> privilege_symbols{{
    {0x1, "DENIED"},
    {0x2, "SELECT"},
    {0x4, "INSERT"},
    {0x8, "UPDATE"},
    {0x10, "DELETE"},
    {0x20, "INDEX"},
    {0x40, "ALTER"},
    {0x80, "CREATE"},
    {0x100, "DROP"},
    {0x200, "GRANT"},
    {0x400, "USER_MANAGE"},
    {0x800, "SYSTEM"},
    {0x1000, "GET_ACL"},
    {0x2000, "SET_ACL"},
    {0x4000, "SET_TRANSACTION"},
}};

} // namespace

std::string privilege_names(std::uint64_t privileges, std::string_view separator)
{
    if (privileges == 0) return "NONE";
    if (privileges == bits(privilege::ALL)) return "ALL";
    std::string text;
    for (const auto & [bit, name] : privilege_symbols) {
        if ((privileges & bit) == 0) continue;
        if (!text.empty()) text += separator;
        text += name;
    }
    return text;
}

} // namespace yvo::auth
