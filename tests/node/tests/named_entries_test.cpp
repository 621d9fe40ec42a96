// The names a node's removal by suffix looks at: whatever the entries made
// and removed, a suffix that some name ends with is never passed over, and
// one of four bytes or fewer is passed over exactly where no name ends with
// it.

#include "node/stores/named_entries.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::test_node::named_entries;

// Names of 0 to 7 bytes over three letters: many share their tails, some
// are shorter than a tail.
std::string drawn_name(std::mt19937 & random)
{
    std::string name(std::uniform_int_distribution<std::size_t>{0, 7}(random), 'a');
    for (auto & c : name)
        c = static_cast<char>('a' + std::uniform_int_distribution<int>{0, 2}(random));
    return name;
}

// Every text of 0 to 6 bytes over the three letters.
std::vector<std::string> every_suffix()
{
    std::vector<std::string> all{""};
    for (std::size_t at = 0; at < all.size() && all[at].size() < 6; ++at)
        for (const char c : {'a', 'b', 'c'})
            all.push_back(all[at] + c);
    return all;
}

TEST(named_entries, a_suffix_some_name_ends_with_is_never_passed_over)
{
    const auto suffixes = every_suffix();
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random{seed};
        named_entries<int> entries;
        std::set<std::string> model;
        for (int step = 0; step < 300; ++step) {
            const auto name = drawn_name(random);
            switch (std::uniform_int_distribution<int>{0, 3}(random)) {
            case 0:
                entries[name] = step;
                break;
            case 1:
                (void)entries.try_emplace(name, step);
                break;
            case 2:
                (void)entries.insert_or_assign(name, step);
                break;
            default:
                if (const auto at = entries.find(name); at != entries.end()) entries.erase(at);
                model.erase(name);
                continue;
            }
            model.insert(name);
            if (step % 10 != 0) continue;
            ASSERT_EQ(entries.size(), model.size());
            for (const auto & suffix : suffixes) {
                bool ends = false;
                for (const auto & kept : model)
                    ends = ends || kept.ends_with(suffix);
                if (ends || suffix.size() <= 4) {
                    ASSERT_EQ(entries.may_end_with(suffix), ends)
                        << "seed " << seed << ", step " << step << ", suffix '" << suffix << "'";
                }
            }
        }
    }
}

} // namespace YVO_FILE_ID
