#include "node/stores/move_holds.hpp"

namespace yvo::test_node {

void move_holds::file(const std::string & transaction, const std::string & shard, const std::string & emptied,
                      const std::string & moved)
{
    if (!emptied.empty()) {
        emptying_by_shard_[shard].insert(transaction);
        count(emptied, transaction, 1, 1, true);
    }
    if (!moved.empty() && moved != emptied) count(moved, transaction, 0, 1, true);
}

void move_holds::unfile(const std::string & transaction, const std::string & shard,
                        const std::string & emptied, const std::string & moved)
{
    if (!emptied.empty()) {
        if (const auto at = emptying_by_shard_.find(shard); at != emptying_by_shard_.end()) {
            at->second.erase(transaction);
            if (at->second.empty()) emptying_by_shard_.erase(at);
        }
        count(emptied, transaction, 1, 1, false);
    }
    if (!moved.empty() && moved != emptied) count(moved, transaction, 0, 1, false);
}

void move_holds::count(const std::string & table, const std::string & transaction, std::size_t emptying,
                       std::size_t moving, bool added)
{
    if (added) {
        auto & held = by_table_[{table, transaction}];
        held.emptying += emptying;
        held.moving += moving;
        return;
    }
    const auto at = by_table_.find({table, transaction});
    if (at == by_table_.end()) return;
    at->second.emptying -= emptying;
    at->second.moving -= moving;
    if (at->second.moving == 0) by_table_.erase(at);
}

bool move_holds::emptied_elsewhere(const std::string & shard, const std::string & transaction,
                                   const holding_test & holding) const
{
    const auto at = emptying_by_shard_.find(shard);
    if (at == emptying_by_shard_.end()) return false;
    for (const auto & other : at->second)
        if (other != transaction && (!holding || holding(other))) return true;
    return false;
}

bool move_holds::empties(const std::string & transaction, const std::string & table) const
{
    const auto at = by_table_.find({table, transaction});
    return at != by_table_.end() && at->second.emptying != 0;
}

bool move_holds::moves_elsewhere(const std::string & table, const std::string & transaction,
                                 const holding_test & holding) const
{
    for (auto at = by_table_.lower_bound({table, std::string{}});
         at != by_table_.end() && at->first.first == table; ++at)
        if (at->first.second != transaction && (!holding || holding(at->first.second))) return true;
    return false;
}

} // namespace yvo::test_node
