#include "node/stores/entry_store.hpp"

#include "records/entries/id.hpp"

#include <fmt/format.h>

namespace yvo::test_node {

std::size_t entry_store::open_transactions() const
{
    const std::lock_guard lock{mutex_};
    return contents_.open.size();
}

std::vector<entry_store::state_change> entry_store::state_changes() const
{
    const std::lock_guard lock{mutex_};
    return contents_.changes;
}

bool entry_store::contains(const std::string & alias) const
{
    const std::lock_guard lock{mutex_};
    return contents_.entries.contains(alias);
}

void entry_store::hand_over(entry_store & to, const std::function<bool(const std::string & alias)> & owned)
{
    if (&to == this) return;
    const std::scoped_lock lock{mutex_, to.mutex_};
    auto & entries = contents_.entries;
    for (auto at = entries.begin(); at != entries.end();) {
        if (!owned(at->first)) {
            ++at;
            continue;
        }
        to.contents_.entries.insert_or_assign(at->first, std::move(at->second));
        at = entries.erase(at);
    }
}

std::string transaction_key(const yvo::uuid & uuid)
{
    return fmt::format("{}.{}.{}.{}", uuid.time.tv_sec, uuid.time.tv_nsec, yvo::to_string(uuid.id),
                       uuid.discriminator);
}

std::string sending_transaction_key(const yvo::uuid & uuid)
{
    return uuid == yvo::uuid{} ? std::string{} : transaction_key(uuid);
}

void keep_from_earlier_rollbacks(entry_store::contents & store, const std::string & alias,
                                 const std::string & writer)
{
    // Only a transaction not ended yet has a rollback to come: a look at
    // the open ones costs a write little, however many ended before.
    for (const auto & key : store.open) {
        if (key == writer) continue;
        if (const auto made = store.created.find(key); made != store.created.end()) made->second.erase(alias);
        if (const auto taken = store.removed.find(key); taken != store.removed.end())
            taken->second.erase(alias);
    }
}

} // namespace yvo::test_node
