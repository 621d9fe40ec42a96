#include "auth/builtin_user.hpp"

#include <algorithm>
#include <array>

namespace yvo::auth {

namespace {

std::array<char, builtin_user_name_size> name_in_force = [] {
    std::array<char, builtin_user_name_size> name{};
    std::ranges::copy(default_builtin_user_name, name.begin());
    return name;
}();

} // namespace

std::string_view builtin_user_name() noexcept
{
    return {name_in_force.data(), name_in_force.size()};
}

bool set_builtin_user_name(std::string_view name) noexcept
{
    if (name.size() != builtin_user_name_size) return false;
    std::ranges::copy(name, name_in_force.begin());
    return true;
}

} // namespace yvo::auth
