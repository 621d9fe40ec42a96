#include "node/stores/entry_store.hpp"

#include "records/entries/id.hpp"

#include <fmt/format.h>

#include <iterator>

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

void keep_from_earlier_rollbacks(entry_store::contents & store, const std::string & alias,
                                 const std::string & writer)
{
    const auto taken_back = [&](auto & kept) {
        for (auto at = kept.begin(); at != kept.end();) {
            if (at->first != writer) at->second.erase(alias);
            at = at->second.empty() ? kept.erase(at) : std::next(at);
        }
    };
    taken_back(store.created);
    taken_back(store.removed);
}

} // namespace yvo::test_node
