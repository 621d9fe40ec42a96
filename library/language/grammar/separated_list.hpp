#pragma once

#include "language/grammar/parse_context.hpp"

#include <utility>

namespace yvo::query::grammar {

// item {"," item}: at least one item; a comma not followed by an item is left
// unread, with the blanks before it. `item` reads into a fresh value and
// fails softly on a mismatch; its expectation failures pass through.
template <typename Container, typename Item>
bool parse_separated(parse_context & context, Container & out, Item item)
{
    typename Container::value_type first{};
    if (!item(first)) return false;
    Container read;
    read.push_back(std::move(first));
    for (;;)
    {
        backtrack next{context};
        typename Container::value_type more{};
        if (!context.character(',') || !item(more)) break;
        next.keep(true);
        read.push_back(std::move(more));
    }
    for (auto & value : read) out.push_back(std::move(value));
    return true;
}

} // namespace yvo::query::grammar
