// The index of the held changes that take part in a move answers each
// push's checks as a reading of every held entry would, through entries
// that start to move rows, then empty their bucket, and go: a seeded walk of
// such changes, asked after each step against that reading.

#include "node/stores/move_holds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>

namespace YVO_FILE_ID {

using yvo::test_node::move_holds;

struct held
{
    std::string emptied;
    std::string moved;
};

using entries = std::map<std::pair<std::string, std::string>, held>;

bool emptied_elsewhere(const entries & all, const std::string & shard, const std::string & transaction)
{
    return std::ranges::any_of(all, [&](const auto & e) {
        return e.first.second == shard && e.first.first != transaction && !e.second.emptied.empty();
    });
}

bool empties(const entries & all, const std::string & transaction, const std::string & table)
{
    return std::ranges::any_of(
        all, [&](const auto & e) { return e.first.first == transaction && e.second.emptied == table; });
}

bool moves_elsewhere(const entries & all, const std::string & table, const std::string & transaction)
{
    return std::ranges::any_of(all, [&](const auto & e) {
        return e.first.first != transaction && (e.second.emptied == table || e.second.moved == table);
    });
}

TEST(move_holds, answers_as_every_held_entry_read)
{
    std::mt19937_64 random{20'270'103};
    const auto pick = [&](const char * prefix, int count) {
        return prefix + std::to_string(std::uniform_int_distribution<int>{0, count - 1}(random));
    };
    move_holds index;
    entries all;
    for (int step = 0; step < 4'000; ++step) {
        const std::pair key{pick("tx", 3), pick("t", 2) + "/" + pick("", 4)};
        const std::string table = key.second.substr(0, key.second.find('/'));
        auto & entry = all[key];
        index.unfile(key.first, key.second, entry.emptied, entry.moved);
        switch (std::uniform_int_distribution<int>{0, 2}(random)) {
        case 0:
            entry.emptied = table;
            break;
        case 1:
            entry.moved = table;
            break;
        default:
            all.erase(key);
            break;
        }
        if (const auto kept = all.find(key); kept != all.end())
            index.file(key.first, key.second, kept->second.emptied, kept->second.moved);
        for (int tx = 0; tx < 3; ++tx)
            for (int t = 0; t < 2; ++t) {
                const std::string transaction = "tx" + std::to_string(tx);
                const std::string asked = "t" + std::to_string(t);
                ASSERT_EQ(index.empties(transaction, asked), empties(all, transaction, asked)) << step;
                ASSERT_EQ(index.moves_elsewhere(asked, transaction), moves_elsewhere(all, asked, transaction))
                    << step;
                for (int s = 0; s < 4; ++s) {
                    const std::string shard = asked + "/" + std::to_string(s);
                    ASSERT_EQ(index.emptied_elsewhere(shard, transaction),
                              emptied_elsewhere(all, shard, transaction))
                        << step;
                }
            }
    }
}

} // namespace YVO_FILE_ID
