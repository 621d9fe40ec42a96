#pragma once

// The columns of a row group, read or written side by side on the oneTBB
// workers with the outcome of one after another: when several fail, the
// first column's failure is the one thrown.

#include "util/side_by_side.hpp"

#include <cstddef>
#include <exception>
#include <vector>

namespace yvo::formats::parquet {

// Runs `task(i)` for every i below `count`; every task runs, whatever the
// others throw.
template <typename Task> void for_each_column_side_by_side(std::size_t count, Task && task)
{
    std::vector<std::exception_ptr> failures(count);
    const auto run = [&](std::size_t i) {
        try {
            task(i);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    if (count == 1) {
        run(0);
    } else if (count > 1) {
        util::run_side_by_side(count, run);
    }
    for (const std::exception_ptr & failure : failures)
        if (failure) std::rethrow_exception(failure);
}

} // namespace yvo::formats::parquet
