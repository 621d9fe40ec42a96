#pragma once

// Removes the keys with an affix from an ordered set or map of names. The
// keys with a prefix lie together, found in log n steps, so that a removal
// by prefix (a table's buckets, say) costs what it removes, not what the
// node stores; a suffix is looked for in every key.

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

namespace yvo::test_node {

template <typename Ordered, typename Erased>
void erase_with_affix(Ordered & names, std::string_view affix, bool suffix, Erased && erased)
{
    const auto key_of = [](const auto & item) -> const std::string & {
        if constexpr (requires { item.first; })
            return item.first;
        else
            return item;
    };
    if (suffix) {
        std::erase_if(names, [&](const auto & item) {
            if (!key_of(item).ends_with(affix)) return false;
            erased(key_of(item));
            return true;
        });
        return;
    }
    const auto first = names.lower_bound(typename Ordered::key_type{affix});
    auto last = first;
    for (; last != names.end() && key_of(*last).starts_with(affix); ++last)
        erased(key_of(*last));
    names.erase(first, last);
}

} // namespace yvo::test_node
