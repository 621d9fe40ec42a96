#pragma once

#include <cstdint>

namespace yvo::auth {

// A set of privileges, one bit per flag; the names are the query language's
// keywords. DENIED stands alone: a set holding it with any other flag is not
// valid.
enum class privilege : std::uint64_t
{
    DENIED = 0x1,
    SELECT = 0x2,
    INSERT = 0x4,
    UPDATE = 0x8,
    DELETE = 0x10,
    INDEX = 0x20,
    ALTER = 0x40,
    CREATE = 0x80,
    DROP = 0x100,
    GRANT = 0x200,
    USER_MANAGE = 0x400,
    SYSTEM = 0x800,
    GET_ACL = 0x1000,
    SET_ACL = 0x2000,
    SET_TRANSACTION = 0x4000,
    // Every flag but DENIED.
    ALL = 0x7FFE,
};

constexpr std::uint64_t bits(privilege set) noexcept
{
    return static_cast<std::uint64_t>(set);
}

constexpr privilege operator|(privilege left, privilege right) noexcept
{
    return privilege{bits(left) | bits(right)};
}

constexpr privilege operator&(privilege left, privilege right) noexcept
{
    return privilege{bits(left) & bits(right)};
}

constexpr privilege operator~(privilege set) noexcept
{
    return privilege{~bits(set)};
}

// True when DENIED is held together with another flag.
constexpr bool denied_with_others(privilege set) noexcept
{
    return (bits(set) & bits(privilege::DENIED)) != 0 && set != privilege::DENIED;
}

// What a change of a user's privileges does with the given set.
enum class user_privileges_cmd : int
{
    ADD = 0,
    DROP = 1,
    SET = 2,
};

} // namespace yvo::auth
