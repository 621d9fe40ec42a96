#include "util/record_slots.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using yvo::util::record_slots;
using yvo::util::slot_record;

struct pair_record
{
    std::uint64_t first = 0;
    std::uint64_t second = 0;
};

TEST(record_slots, a_record_keeps_its_address_the_librarys_after_it_went)
{
    const void * gone = nullptr;
    {
        const slot_record<pair_record> record{pair_record{1, 2}};
        EXPECT_EQ(record->first, 1u);
        EXPECT_EQ(record->second, 2u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record.get()) % record_slots::slot_size, 0u);
        EXPECT_TRUE(record_slots::holds(record.get()));
        EXPECT_TRUE(record_slots::holds(&record->second)) << "inside the slot";
        gone = record.get();
    }
    EXPECT_TRUE(record_slots::holds(gone)) << "given back, still the library's";

    const auto heap = std::make_unique<pair_record>();
    const pair_record local{};
    EXPECT_FALSE(record_slots::holds(heap.get()));
    EXPECT_FALSE(record_slots::holds(&local));
    EXPECT_FALSE(record_slots::holds(nullptr));
}

TEST(record_slots, a_slot_given_back_waits_behind_thousands_of_others)
{
    void * first = record_slots::take();
    record_slots::give_back(first);
    std::set<void *> taken;
    std::vector<void *> held;
    // Slots given back by other tests of the process may come first; the
    // first one given back here comes only after more than 4096 others.
    for (int i = 0; i < 4096; ++i) {
        void * slot = record_slots::take();
        EXPECT_NE(slot, first) << i;
        EXPECT_TRUE(taken.insert(slot).second) << "each slot once";
        held.push_back(slot);
    }
    for (void * slot : held)
        record_slots::give_back(slot);
    EXPECT_TRUE(record_slots::holds(first));
}

// Threads take slots, some giving back what others took: a slot is never in
// two hands at once, and what a record holds stays its own.
TEST(record_slots, threads_never_share_a_slot_in_use)
{
    constexpr int threads = 8;
    constexpr int rounds = 20'000;
    std::vector<std::vector<void *>> handed(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, &handed] {
            std::vector<pair_record *> held;
            for (int i = 0; i < rounds; ++i) {
                auto * record = static_cast<pair_record *>(record_slots::take());
                record->first = static_cast<std::uint64_t>(t);
                record->second = static_cast<std::uint64_t>(i);
                held.push_back(record);
                if (held.size() == 16) {
                    for (std::size_t k = 0; k < held.size(); ++k) {
                        EXPECT_EQ(held[k]->first, static_cast<std::uint64_t>(t));
                        EXPECT_EQ(held[k]->second, static_cast<std::uint64_t>(i) - 15 + k);
                    }
                    // Half go back here, half are left to the next thread.
                    for (std::size_t k = 0; k < 8; ++k)
                        record_slots::give_back(held[k]);
                    for (std::size_t k = 8; k < 16; ++k)
                        handed[static_cast<std::size_t>(t)].push_back(held[k]);
                    held.clear();
                }
            }
        });
    for (auto & worker : workers)
        worker.join();
    std::set<void *> distinct;
    for (const auto & slots : handed)
        for (void * slot : slots)
            EXPECT_TRUE(distinct.insert(slot).second) << "handed out twice";
    std::vector<std::thread> givers;
    for (int t = 0; t < threads; ++t)
        givers.emplace_back([&handed, t] {
            for (void * slot : handed[static_cast<std::size_t>((t + 1) % threads)])
                record_slots::give_back(slot);
        });
    for (auto & giver : givers)
        giver.join();
}

#if defined(__SANITIZE_ADDRESS__)
TEST(record_slots_death, a_read_through_a_slot_given_back_is_reported)
{
    pair_record * gone = nullptr;
    {
        const slot_record<pair_record> record{};
        gone = record.get();
    }
    EXPECT_DEATH({ [[maybe_unused]] volatile std::uint64_t read = gone->second; }, "use-after-poison");
}
#endif

} // namespace YVO_FILE_ID
