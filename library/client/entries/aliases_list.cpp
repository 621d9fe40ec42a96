#include "client/entries/aliases_list.hpp"

#include <algorithm>
#include <iterator>

namespace yvo::client {

std::size_t aliases_list::add_unsorted(std::span<const kernel::search_result> results)
{
    const std::size_t first = _entries.size();
    _entries.reserve(first + results.size());
    for (const auto & result : results)
        _entries.push_back({yvo::buffer{result.alias.view()}, result.type});
    return first;
}

void aliases_list::add_sorted(std::span<const kernel::search_result> results)
{
    const std::size_t middle = add_unsorted(results);
    if (middle != 0 && !results.empty())
        std::inplace_merge(_entries.begin(), _entries.begin() + static_cast<std::ptrdiff_t>(middle), _entries.end());
    _entries.erase(std::unique(_entries.begin(), _entries.end()), _entries.end());
}

void aliases_list::truncate(std::size_t count)
{
    if (_entries.size() > count) _entries.resize(count);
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
    terminate_aliases(_entries);
    _pointers.resize(_entries.size());
    std::transform(_entries.begin(), _entries.end(), _pointers.begin(),
                   [](const kernel::search_result & entry) { return reinterpret_cast<const char *>(entry.alias.data()); });
}

} // namespace yvo::client
