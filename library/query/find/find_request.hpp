#pragma once

#include "kernel/entry_type.hpp"

#include <span>
#include <string_view>
#include <utility>

namespace yvo::query {

// A FIND statement's request.
struct find_request
{
    struct entry_type
    {
        using name = std::pair<std::string_view, kernel::entry_type>;

        // The entry-type keywords of FIND, upper case, in the order the
        // parser tries them; built once per process.
        static std::span<const name> names() noexcept;
    };
};

} // namespace yvo::query
