#pragma once

// Columns kept as variants of vectors, one alternative a kind of value.

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <variant>

namespace yvo::util {

// Moves the values of each column of `tail` after those of the column at the
// same place in `head`, which must hold the same alternative (std::get throws
// otherwise): the rows of a later piece after those of an earlier one.
template <typename Columns> void append_column_values(Columns & head, Columns & tail)
{
    for (std::size_t k = 0; k < head.size() && k < tail.size(); ++k)
        std::visit(
            [&](auto & values) {
                auto & more = std::get<std::remove_reference_t<decltype(values)>>(tail[k]);
                values.insert(values.end(), std::make_move_iterator(more.begin()),
                              std::make_move_iterator(more.end()));
            },
            head[k]);
}

} // namespace yvo::util
