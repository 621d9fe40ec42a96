#pragma once

// The held changes of a node's open transactions that take part in a move
// of a table's buckets (the emptying of a shard's bucket, or rows moved into
// one after it), filed by shard and by table: a transaction may hold a
// change of every shard of a table, and a push's checks of the moves beside
// it ask for its own shard and table, never reading all of them.

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace yvo::test_node {

class move_holds
{
  public:
    // The entry `shard` of `transaction` empties a bucket of table `emptied`
    // and holds rows moved into it from table `moved` (either may be empty:
    // then it does not). Filed once an entry; unfiled with what it was
    // filed with, before its entry changes or goes.
    void file(const std::string & transaction, const std::string & shard, const std::string & emptied,
              const std::string & moved);
    void unfile(const std::string & transaction, const std::string & shard, const std::string & emptied,
                const std::string & moved);

    // Whether a transaction other than `transaction` holds the emptying of
    // `shard`; `holding` tells whether a transaction's holds still count
    // (the node may have ended it as left open).
    using holding_test = std::function<bool(const std::string & transaction)>;
    bool emptied_elsewhere(const std::string & shard, const std::string & transaction,
                           const holding_test & holding = {}) const;
    // Whether `transaction` empties an entry of `table`.
    bool empties(const std::string & transaction, const std::string & table) const;
    // Whether a transaction other than `transaction` empties an entry of
    // `table` or holds rows moved into one.
    bool moves_elsewhere(const std::string & table, const std::string & transaction,
                         const holding_test & holding = {}) const;

  private:
    struct counts
    {
        std::size_t emptying = 0;
        // The entries that empty one of the table's or hold rows moved
        // into it.
        std::size_t moving = 0;
    };
    void count(const std::string & table, const std::string & transaction, std::size_t emptying,
               std::size_t moving, bool added);

    std::map<std::string, std::set<std::string>> emptying_by_shard_;
    // By (table, transaction).
    std::map<std::pair<std::string, std::string>, counts> by_table_;
};

} // namespace yvo::test_node
