#include "node/stores/select_store.hpp"

namespace yvo::test_node {

void select_store::record(std::size_t node, logged_select request)
{
    const std::lock_guard lock{lock_};
    requests_[node].push_back(std::move(request));
}

std::vector<logged_select> select_store::requests(std::size_t node) const
{
    const std::lock_guard lock{lock_};
    const auto found = requests_.find(node);
    return found == requests_.end() ? std::vector<logged_select>{} : found->second;
}

} // namespace yvo::test_node
