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

void aliases_list::update_pointers()
{
    // Nodes may differ in whether they send the terminating zero, so every
    // alias is looked at.
    for (auto & entry : _entries) {
        const std::size_t size = entry.alias.size();
        if (size != 0 && entry.alias.data()[size - 1] == 0) continue;
        entry.alias.resize(size + 1);
        entry.alias.data()[size] = 0;
    }
    _pointers.resize(_entries.size());
    std::transform(_entries.begin(), _entries.end(), _pointers.begin(),
                   [](const kernel::search_result & entry) { return reinterpret_cast<const char *>(entry.alias.data()); });
}

} // namespace yvo::client
