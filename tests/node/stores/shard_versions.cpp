#include "node/stores/shard_versions.hpp"

#include "node/stores/push_store.hpp"
#include "node/stores/stored_columns.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace yvo::test_node {

void shard_versions::keep(const std::string & name, const stored_shard * shard, std::uint64_t number,
                          bool appends_only)
{
    if (shard == nullptr) {
        _versions[name].push_back({.since = 0, .until = number, .absent = true, .rows = 0, .copy = nullptr});
        return;
    }
    std::shared_ptr<const stored_shard> copy;
    if (!appends_only) {
        copy = settle(name, *shard);
        if (!copy) copy = std::make_shared<const stored_shard>(*shard);
    }
    _versions[name].push_back(
        {.since = shard->committed_at, .until = number, .absent = false, .rows = shard->size(), .copy = std::move(copy)});
}

std::shared_ptr<const stored_shard> shard_versions::settle(const std::string & name, const stored_shard & shard)
{
    // Every state kept as a count of first rows is a prefix of the entry as
    // it is now: one copy of it serves them all (and the state a changing
    // commit keeps), where a copy each made a commit after N appends cost N
    // copies of the entry.
    const auto found = _versions.find(name);
    if (found == _versions.end()) return nullptr;
    std::shared_ptr<const stored_shard> copy;
    for (auto & kept : found->second) {
        if (kept.absent || kept.copy) continue;
        if (!copy) copy = std::make_shared<const stored_shard>(shard);
        kept.copy = copy;
    }
    return copy;
}

void shard_versions::forget(const std::string & name)
{
    _versions.erase(name);
}

shard_versions::found shard_versions::at(const std::string & name, const stored_shard & shard,
                                         std::uint64_t seen) const
{
    found out;
    if (shard.committed_at <= seen) return out;
    const auto entry = _versions.find(name);
    out.what = found::kind::lost;
    if (entry == _versions.end()) return out;
    const auto kept = std::ranges::find_if(entry->second, [&](const version & v) { return v.since <= seen && seen < v.until; });
    if (kept == entry->second.end()) return out;
    if (kept->absent) {
        out.what = found::kind::absent;
        return out;
    }
    out.what = found::kind::older;
    if (kept->copy && kept->copy->size() == kept->rows) {
        out.rows = kept->copy.get();
    } else if (kept->copy) {
        out.made = std::make_shared<const stored_shard>(first_rows(*kept->copy, kept->rows));
        out.rows = out.made.get();
    } else {
        out.made = std::make_shared<const stored_shard>(first_rows(shard, kept->rows));
        out.rows = out.made.get();
    }
    return out;
}

void shard_versions::drop_unneeded(const std::string & name, read_snapshots & reads)
{
    const auto found = _versions.find(name);
    if (found == _versions.end()) return;
    std::erase_if(found->second, [&](const version & v) { return !reads.needed(v.since, v.until); });
    if (found->second.empty()) _versions.erase(found);
}

void shard_versions::drop_unneeded(read_snapshots & reads)
{
    for (auto at = _versions.begin(); at != _versions.end();) {
        std::erase_if(at->second, [&](const version & v) { return !reads.needed(v.since, v.until); });
        at = at->second.empty() ? _versions.erase(at) : std::next(at);
    }
}

std::size_t shard_versions::size() const noexcept
{
    std::size_t count = 0;
    for (const auto & [name, kept] : _versions) count += kept.size();
    return count;
}

} // namespace yvo::test_node
