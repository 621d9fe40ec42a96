#include "node/stores/entry_store.hpp"

#include "records/entries/id.hpp"

#include <fmt/format.h>

namespace yvo::test_node {

std::size_t entry_store::open_transactions() const
{
    const std::lock_guard lock{_mutex};
    return _contents.open.size();
}

std::vector<entry_store::state_change> entry_store::state_changes() const
{
    const std::lock_guard lock{_mutex};
    return _contents.changes;
}

bool entry_store::contains(const std::string & alias) const
{
    const std::lock_guard lock{_mutex};
    return _contents.entries.contains(alias);
}

std::string transaction_key(const yvo::uuid & uuid)
{
    return fmt::format("{}.{}.{}.{}", uuid.time.tv_sec, uuid.time.tv_nsec, yvo::to_string(uuid.id),
                       uuid.discriminator);
}

} // namespace yvo::test_node
