#include "client/entries/aliases_list.hpp"

#include <algorithm>
#include <iterator>

namespace yvo::client {

std::size_t aliases_list::add_unsorted(std::span<const kernel::search_result> results)
{
    const std::size_t first = entries_.size();
    entries_.reserve(first + results.size());
    for (const auto & result : results)
        entries_.push_back({yvo::buffer{result.alias.view()}, result.type});
    return first;
}

void aliases_list::add_sorted(std::span<const kernel::search_result> results)
{
    const std::size_t middle = add_unsorted(results);
    if (middle != 0 && !results.empty())
        std::inplace_merge(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(middle),
                           entries_.end());
    entries_.erase(std::unique(entries_.begin(), entries_.end()), entries_.end());
}

void aliases_list::truncate(std::size_t count)
{
    if (entries_.size() > count) entries_.resize(count);
}

void terminate_aliases(std::vector<kernel::search_result> & results)
{
    for (auto & result : results) {
        const std::size_t size = result.alias.size();
        if (size != 0 && result.alias.data()[size - 1] == 0) continue;
        result.alias.resize(size + 1);
        result.alias.data()[size] = 0;
    }
}

void aliases_list::update_pointers()
{
    // Nodes may differ in whether they send the terminating zero, so every
    // alias is looked at.
    terminate_aliases(entries_);
    pointers_.resize(entries_.size());
    std::transform(entries_.begin(), entries_.end(), pointers_.begin(),
                   [](const kernel::search_result & entry) {
                       return reinterpret_cast<const char *>(entry.alias.data());
                   });
}

} // namespace yvo::client
