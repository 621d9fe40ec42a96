#include "query/find/find_results.hpp"

#include "serialization/kernel/search_result.hpp"

#include <algorithm>

namespace yvo::query {

void merge_results(std::vector<kernel::search_result> & into, const std::vector<kernel::search_result> & from)
{
    const auto middle = static_cast<std::ptrdiff_t>(into.size());
    into.reserve(into.size() + from.size());
    for (const auto & result : from)
        into.push_back({yvo::buffer{slice{result.alias.data(), result.alias.size()}}, result.type});
    std::inplace_merge(
        into.begin(), into.begin() + middle, into.end(),
        [](const kernel::search_result & a, const kernel::search_result & b) { return a < b; });
}

} // namespace yvo::query
