#pragma once

#include "language/grammar/parse_context.hpp"

#include <cstddef>
#include <utility>

namespace yvo::query::grammar {

// item {"," item}: at least one item; a comma not followed by an item is left
// unread, with the blanks before it. `item` reads into a fresh value and
// fails softly on a mismatch; its expectation failures pass through, leaving
// `out` as it was.
//
// Each item is read where it is kept (a value that fails is dropped again)
// and the list is handed over whole when `out` is empty: no item is moved.
// A vector starts with room for a few items, as most lists are short.
template <typename Container, typename Item>
bool parse_separated(parse_context & context, Container & out, Item item)
{
    Container read;
    if constexpr (requires { read.reserve(std::size_t{4}); }) read.reserve(4);
    if (!item(read.emplace_back())) return false;
    for (;;) {
        backtrack next{context};
        if (!context.character(',')) break;
        if (!item(read.emplace_back())) {
            read.pop_back();
            break;
        }
        next.keep(true);
    }
    if (out.empty())
        out = std::move(read);
    else
        for (auto & value : read)
            out.push_back(std::move(value));
    return true;
}

} // namespace yvo::query::grammar
