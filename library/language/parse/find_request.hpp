#pragma once

#include "language/parse/identifier.hpp"
#include "records/entries/entry_type.hpp"

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::query {

// A FIND statement's request: criteria joined by AND, in the order written,
// and the recursive flag.
struct find_request
{
    // Entries that carry the tag whose name is the concatenation of the
    // parts; an identifier part is always the placeholder $table.
    struct tag
    {
        std::vector<std::variant<std::string, identifier>> parts;
        friend bool operator==(const tag &, const tag &) = default;
    };

    template <typename Criterion> struct negation
    {
        Criterion negated_criterion;
        friend bool operator==(const negation &, const negation &) = default;
    };

    struct entry_type
    {
        using name = std::pair<std::string_view, kernel::entry_type>;

        // The entry-type keywords of FIND, upper case, in the order the
        // parser tries them; the first row of a code is its canonical
        // keyword. Built once per process.
        static std::span<const name> names() noexcept;

        kernel::entry_type type{kernel::entry_type::blob};
        friend bool operator==(const entry_type &, const entry_type &) = default;
    };

    // Entries whose alias begins with the text.
    struct prefix
    {
        std::string affix;
        friend bool operator==(const prefix &, const prefix &) = default;
    };

    // Entries whose alias ends with the text.
    struct suffix
    {
        std::string affix;
        friend bool operator==(const suffix &, const suffix &) = default;
    };

    // The alternatives' order is used to dispatch: do not reorder.
    using element = std::variant<tag, negation<tag>, entry_type, prefix, suffix>;

    std::vector<element> criteria;
    bool recursive{false};

    friend bool operator==(const find_request &, const find_request &) = default;
};

// The request as FIND text: "FIND(" criteria joined by " AND ",
// ",RECURSIVE=TRUE" when recursive, ")". Nothing inside quotes is escaped.
std::string to_string(const find_request & request);

} // namespace yvo::query
