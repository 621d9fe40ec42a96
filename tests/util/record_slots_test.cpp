#include "util/record_slots.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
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
