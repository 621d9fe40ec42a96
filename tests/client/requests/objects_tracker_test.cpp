#include "client/requests/objects_tracker.hpp"
#include "client/support/failing_allocations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

// Records the order in which tracked objects are destroyed.
struct probe
{
    std::vector<int> * destroyed;
    int id;
    ~probe() { destroyed->push_back(id); }
};

yvo::any_unique_ptr make_probe(std::vector<int> & destroyed, int id)
{
    return yvo::make_any_unique<probe>(&destroyed, id);
}

TEST(objects_tracker, release_destroys_every_object_of_the_address_in_tracking_order)
{
    std::vector<int> destroyed;
    yvo::client::objects_tracker tracker;
    int handed_out = 0;
    tracker.track(&handed_out, make_probe(destroyed, 1), "array");
    tracker.track(&handed_out, make_probe(destroyed, 2), "storage");
    EXPECT_EQ(tracker.tracked_pointers_count(), 1u);
    EXPECT_EQ(tracker.objects_count(), 2u);

    tracker.release(&handed_out);
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
    EXPECT_TRUE(tracker.empty());

    tracker.release(&handed_out); // a second release is harmless
    EXPECT_EQ(destroyed.size(), 2u);
}

TEST(objects_tracker, null_and_unknown_addresses_change_nothing)
{
    std::vector<int> destroyed;
    yvo::client::objects_tracker tracker;
    int a = 0, b = 0;
    tracker.track(&a, make_probe(destroyed, 1), "string");
    tracker.release(nullptr);
    tracker.release(&b);
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(tracker.tracked_pointers_count(), 1u);
}

TEST(objects_tracker, destruction_frees_what_is_left)
{
    std::vector<int> destroyed;
    {
        yvo::client::objects_tracker tracker;
        int a = 0, b = 0;
        tracker.track(&a, make_probe(destroyed, 1), "string");
        tracker.track(&b, make_probe(destroyed, 2), "string");
        tracker.track(&b, make_probe(destroyed, 3), "string");
        tracker.release(&a);
    }
    ASSERT_EQ(destroyed.size(), 3u);
    EXPECT_EQ(destroyed[0], 1);
}

// Sets its flag when destroyed, without allocating.
struct freed_flag
{
    bool * freed;
    ~freed_flag() { *freed = true; }
};

// The leak report is built with allocations inside the destructor: when
// memory runs out there, the process goes on and the objects are still freed.
TEST(objects_tracker, destruction_frees_everything_when_the_report_cannot_be_built)
{
    bool first = false;
    bool second = false;
    auto tracker = std::make_unique<yvo::client::objects_tracker>();
    int a = 0, b = 0;
    tracker->track(&a, yvo::make_any_unique<freed_flag>(&first), "string");
    tracker->track(&b, yvo::make_any_unique<freed_flag>(&second), "array");
    {
        const yvo::client::test_support::failing_allocations out_of_memory;
        tracker.reset();
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

TEST(objects_tracker, unique_ptr_with_custom_deleter_is_honoured)
{
    static int freed = 0;
    struct counting_delete
    {
        void operator()(int * value) const
        {
            ++freed;
            delete value;
        }
    };
    yvo::client::objects_tracker tracker;
    std::unique_ptr<int, counting_delete> value{new int{7}};
    const void * key = value.get();
    tracker.track(key, yvo::any_unique_ptr{std::move(value)}, "integer");
    tracker.release(key);
    EXPECT_EQ(freed, 1);
}

TEST(objects_tracker, empty_tracker_reports_nothing)
{
    yvo::client::objects_tracker tracker;
    EXPECT_TRUE(tracker.leak_report().empty());
}

std::vector<std::string> report_of(const std::vector<std::size_t> & objects_per_key)
{
    yvo::client::objects_tracker tracker;
    static char keys[8];
    for (std::size_t k = 0; k < objects_per_key.size(); ++k) {
        for (std::size_t i = 0; i < objects_per_key[k]; ++i) {
            tracker.track(&keys[k], yvo::make_any_unique<int>(0), "label");
        }
    }
    return tracker.leak_report();
}

TEST(objects_tracker, report_lists_every_key_within_the_budget)
{
    const auto lines = report_of({1, 2, 1});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "At objects tracker destructor, got 3 tracked pointers with 4 associated objects:");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with(" | objects tracked at 0x")) << lines[i];
        EXPECT_FALSE(lines[i].ends_with(", ...")) << lines[i];
    }
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string & line) { return line.ends_with(": label, label"); }),
              1);
}

TEST(objects_tracker, report_stops_after_one_hundred_labels)
{
    const auto lines = report_of({150});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "At objects tracker destructor, got 1 tracked pointers with 150 associated objects:");
    std::string first_hundred;
    for (int i = 0; i < 100; ++i)
        first_hundred += i == 0 ? "label" : ", label";
    EXPECT_TRUE(lines[1].ends_with(": " + first_hundred + ", ...")) << lines[1];
    EXPECT_EQ(lines[2], " | got 50 more objects...");
}

TEST(objects_tracker, report_closes_when_the_budget_ends_exactly)
{
    const auto lines = report_of({40, 60});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_FALSE(lines[2].ends_with(", ..."));
    EXPECT_EQ(lines[3], " | got 0 more objects...");
}

TEST(objects_tracker, concurrent_track_and_release_lose_and_leak_nothing)
{
    std::atomic<int> alive{0};
    struct counted
    {
        std::atomic<int> * alive;
        explicit counted(std::atomic<int> * a) : alive{a} { ++*alive; }
        ~counted() { --*alive; }
    };
    {
        yvo::client::objects_tracker tracker;
        constexpr int threads = 8;
        constexpr int rounds = 2000;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < rounds; ++i) {
                    auto object = std::make_unique<counted>(&alive);
                    const void * key = object.get();
                    tracker.track(key, yvo::any_unique_ptr{std::move(object)}, "counted");
                    // Every other object is shared with a neighbour key so that
                    // releases race on the same addresses too.
                    if ((i + t) % 2 == 0) tracker.release(key);
                }
            });
        }
        for (auto & worker : workers)
            worker.join();
        EXPECT_EQ(static_cast<std::size_t>(alive.load()), tracker.objects_count());
    }
    EXPECT_EQ(alive.load(), 0);
}

TEST(objects_tracker, find_gives_the_first_object_and_its_label_without_taking_it)
{
    std::vector<int> destroyed;
    yvo::client::objects_tracker tracker;
    int a = 0, b = 0;
    auto first = make_probe(destroyed, 1);
    void * const object = first.get();
    tracker.track(&a, std::move(first), "reader");
    tracker.track(&a, make_probe(destroyed, 2), "storage");
    const auto found = tracker.find(&a);
    EXPECT_EQ(found.object, object);
    EXPECT_STREQ(found.label, "reader");
    const auto missing = tracker.find(&b);
    EXPECT_EQ(missing.object, nullptr);
    EXPECT_EQ(missing.label, nullptr);
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(tracker.objects_count(), 2u);
}

TEST(objects_tracker, rekey_moves_every_object_to_the_new_key)
{
    std::vector<int> destroyed;
    yvo::client::objects_tracker tracker;
    int address = 0, other = 0;
    const void * const token = reinterpret_cast<const void *>(std::uintptr_t{0x1234'0000'0001});
    tracker.track(&address, make_probe(destroyed, 1), "reader");
    tracker.track(&address, make_probe(destroyed, 2), "storage");
    EXPECT_TRUE(tracker.rekey(&address, token));
    EXPECT_EQ(tracker.find(&address).object, nullptr);
    EXPECT_STREQ(tracker.find(token).label, "reader");
    EXPECT_FALSE(tracker.rekey(&other, &address)) << "nothing under the old key";

    // The old address no longer releases anything; the new key does, in order.
    tracker.release(&address);
    EXPECT_TRUE(destroyed.empty());
    tracker.release(token);
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
    EXPECT_TRUE(tracker.empty());
}

// A token that is handed out again (its handle gave it before) may already
// hold objects when another address is moved onto it: both sets stay alive
// under the token, the moved ones after those it held, and go together, in
// that order, whether the token is released or the tracker is destroyed.
TEST(objects_tracker, rekey_onto_a_key_in_use_keeps_both_sets_and_frees_them_in_order)
{
    const struct
    {
        const char * ends;
        bool by_release;
    } cases[] = {{"release of the token", true}, {"destruction of the tracker", false}};
    for (const auto & c : cases) {
        std::vector<int> destroyed;
        auto tracker = std::make_unique<yvo::client::objects_tracker>();
        int address = 0;
        const void * const token = reinterpret_cast<const void *>(std::uintptr_t{0x1234'0000'0002});
        tracker->track(token, make_probe(destroyed, 1), "reader");
        tracker->track(token, make_probe(destroyed, 2), "storage");
        auto third = make_probe(destroyed, 3);
        auto fourth = make_probe(destroyed, 4);
        const auto * const moved_first = static_cast<const probe *>(third.get());
        const auto * const moved_second = static_cast<const probe *>(fourth.get());
        tracker->track(&address, std::move(third), "array");
        tracker->track(&address, std::move(fourth), "text");

        EXPECT_TRUE(tracker->rekey(&address, token)) << c.ends;
        EXPECT_TRUE(destroyed.empty()) << c.ends;
        // Read through what the caller was handed: freed, AddressSanitizer
        // stops here.
        EXPECT_EQ(moved_first->id, 3) << c.ends;
        EXPECT_EQ(moved_second->id, 4) << c.ends;
        EXPECT_EQ(tracker->tracked_pointers_count(), 1u) << c.ends;
        EXPECT_EQ(tracker->objects_count(), 4u) << c.ends;
        EXPECT_EQ(tracker->find(&address).object, nullptr) << c.ends;
        EXPECT_STREQ(tracker->find(token).label, "reader") << c.ends;

        if (c.by_release) {
            tracker->release(token);
            EXPECT_TRUE(tracker->empty()) << c.ends;
        } else {
            tracker.reset();
        }
        EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3, 4})) << c.ends;
    }
}

} // namespace YVO_FILE_ID
