#include "node/stores/decided_transactions.hpp"

namespace yvo::test_node {

void decided_transactions::note(const std::string & key)
{
    const std::lock_guard lock{mutex_};
    if (!keys_.insert(key).second) return;
    order_.push_back(key);
    if (order_.size() <= kept) return;
    keys_.erase(order_.front());
    order_.pop_front();
}

bool decided_transactions::contains(const std::string & key) const
{
    const std::lock_guard lock{mutex_};
    return keys_.contains(key);
}

} // namespace yvo::test_node
