#include "node/stores/shard_index.hpp"

#include <algorithm>
#include <limits>

namespace yvo::test_node {

namespace {

// A start in ms, as a wide count of nanoseconds divided down and held in
// the range of starts.
std::int64_t start_ms_of(time::wide_ns ns)
{
    return time::detail::saturated(time::detail::wide_floor_div(ns, time::ns_per_ms));
}

void sort_by_name(std::vector<std::string> & names)
{
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

} // namespace

void shard_index::file(const std::string & name, const std::string & table, std::int64_t start_ms,
                       std::span<const std::int64_t> times)
{
    auto [filed, fresh] = filed_.try_emplace(name, filed_entry{table, start_ms, 0, next_made_});
    if (fresh) ++next_made_;
    if (!fresh && (filed->second.table != table || filed->second.start_ms != start_ms)) {
        // Refiled, with the commit it had and as made when it was.
        const std::uint64_t number = filed->second.committed;
        const std::uint64_t made = filed->second.made;
        unfile(name);
        filed_.try_emplace(name, filed_entry{table, start_ms, 0, made});
        file(name, table, start_ms, times);
        committed(name, number);
        return;
    }
    auto & entries = tables_[table];
    entries.by_start.emplace(start_ms, filed->second.made, name);
    const time::wide_ns start_ns = static_cast<time::wide_ns>(start_ms) * time::ns_per_ms;
    for (const auto ns : times) {
        entries.earliest = std::min(entries.earliest, static_cast<time::wide_ns>(ns) - start_ns);
        entries.latest = std::max(entries.latest, static_cast<time::wide_ns>(ns) - start_ns);
    }
}

const std::string * shard_index::table_of(std::string_view name) const
{
    const auto filed = filed_.find(name);
    return filed == filed_.end() ? nullptr : &filed->second.table;
}

void shard_index::unfile(const std::string & name)
{
    const auto filed = filed_.find(name);
    if (filed == filed_.end()) return;
    const auto & [table, start_ms, number, made] = filed->second;
    if (const auto entries = tables_.find(table); entries != tables_.end()) {
        entries->second.by_start.erase({start_ms, made, name});
        if (number != 0) entries->second.commits.erase(entries->second.commits.find(number));
        if (entries->second.by_start.empty()) tables_.erase(entries);
    }
    filed_.erase(filed);
}

void shard_index::committed(const std::string & name, std::uint64_t number)
{
    const auto filed = filed_.find(name);
    if (filed == filed_.end() || filed->second.committed == number) return;
    auto & commits = tables_[filed->second.table].commits;
    if (filed->second.committed != 0) commits.erase(commits.find(filed->second.committed));
    if (number != 0) commits.insert(number);
    filed->second.committed = number;
}

std::uint64_t shard_index::latest_commit(const std::string & table) const
{
    const auto entries = tables_.find(table);
    return entries == tables_.end() || entries->second.commits.empty() ? 0
                                                                       : *entries->second.commits.rbegin();
}

std::vector<std::string> shard_index::take_table(const std::string & table)
{
    std::vector<std::string> names;
    const auto entries = tables_.find(table);
    if (entries == tables_.end()) return names;
    std::vector<const filed_start *> found;
    for (const auto & [start_ms, made, name] : entries->second.by_start) {
        names.push_back(name);
        filed_.erase(name);
    }
    tables_.erase(entries);
    sort_by_name(names);
    return names;
}

std::vector<std::string> shard_index::entries(const std::string & table) const
{
    std::vector<std::string> names;
    if (const auto entries = tables_.find(table); entries != tables_.end())
        for (const auto & [start_ms, made, name] : entries->second.by_start)
            names.push_back(name);
    return names;
}

void shard_index::visit_by_start(const std::string & table,
                                 const std::function<void(std::int64_t, const std::string &)> & visit) const
{
    if (const auto entries = tables_.find(table); entries != tables_.end())
        for (const auto & [start_ms, made, name] : entries->second.by_start)
            visit(start_ms, name);
}

std::vector<std::string> shard_index::entries(const std::string & table,
                                              const time::interval_list & ranges) const
{
    std::vector<std::string> names;
    const auto entries = tables_.find(table);
    if (entries == tables_.end()) return names;
    std::vector<const filed_start *> found;
    const auto & [by_start, earliest, latest, commits] = entries->second;
    for (const auto & range : ranges) {
        const time::wide_ns begin = time::to_wide_ns(range.begin);
        const time::wide_ns end = time::to_wide_ns(range.end);
        if (!(begin < end)) continue;
        // An entry holds a row inside [begin, end) only when its start lies
        // within [begin - latest, end - earliest].
        const std::int64_t first = start_ms_of(begin - latest);
        const std::int64_t last = start_ms_of(end - earliest);
        for (auto at = by_start.lower_bound({first, 0, std::string{}});
             at != by_start.end() && std::get<0>(*at) <= last; ++at)
            found.push_back(&*at);
    }
    // Ranges that meet one entry name it once.
    std::ranges::sort(found, [](const filed_start * a, const filed_start * b) { return *a < *b; });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    names.reserve(found.size());
    for (const auto * entry : found)
        names.push_back(std::get<2>(*entry));
    return names;
}

} // namespace yvo::test_node
