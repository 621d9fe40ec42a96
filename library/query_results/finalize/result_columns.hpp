#pragma once

// The result columns of every table of a statement, by the column (and
// aggregation) they hold.

#include "language/parse/expression.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace yvo::query {

// Over what equality compares: the aggregation, the qualifier's name (not its
// digest), the column name and the JSON path.
struct native_function_hash
{
    std::size_t operator()(const native_function & f) const noexcept
    {
        std::size_t seed = static_cast<std::uint8_t>(f.aggregation);
        boost::hash_combine(seed, f.column.qualifier);
        boost::hash_combine(seed, f.column.name);
        for (const json_path_step & step : f.column.json_path) {
            boost::hash_combine(seed, step.index());
            std::visit([&seed](const auto & value) { boost::hash_combine(seed, value); }, step);
        }
        return seed;
    }
};

using result_column_map =
    boost::unordered_flat_map<native_function, std::shared_ptr<timestamped_column>, native_function_hash>;

} // namespace yvo::query
