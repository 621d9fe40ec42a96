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
    // The identity as to_string writes it, in the same pass: a node names
    // the transaction of nearly every request it answers.
    const auto & id = uuid.id;
    return fmt::format("{}.{}.{:x}-{:x}-{:x}-{:x}.{}", uuid.time.tv_sec, uuid.time.tv_nsec, id.w3, id.w2,
                       id.w1, id.w0, uuid.discriminator);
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
