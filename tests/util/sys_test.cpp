#include "util/memory/allocator_maintenance.hpp"
#include "util/memory/long_call_memory.hpp"
#include "util/scratch_folder.hpp"
#include "util/sys/open_rw.hpp"
#include "util/sys/thread.hpp"

#include "support/process_figures.hpp"

#include <gtest/gtest.h>
#include <tbb/scalable_allocator.h>

#include <boost/system/generic_category.hpp>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace yvo {
namespace YVO_FILE_ID {

class open_rw_test : public testing::scratch_folder
{
  protected:
    static ::mode_t mode_of(const std::filesystem::path & path)
    {
        struct ::stat facts
        {
        };
        EXPECT_EQ(::lstat(path.c_str(), &facts), 0);
        return facts.st_mode & 0777;
    }
};

TEST_F(open_rw_test, private_file_is_created_0600_and_existing_one_set_to_0600)
{
    const auto path = folder_ / "private";
    int descriptor = sys::detail::open_rw(path, 0, false);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(::write(descriptor, "x", 1), 1);
    ::close(descriptor);
    EXPECT_EQ(mode_of(path), 0600u);

    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    descriptor = sys::detail::open_rw(path, O_TRUNC, false);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(mode_of(path), 0600u);
    std::array<char, 4> bytes{};
    EXPECT_EQ(::read(descriptor, bytes.data(), bytes.size()), 0); // truncated, and readable
    ::close(descriptor);
}

TEST_F(open_rw_test, shared_file_is_write_only_and_keeps_its_mode)
{
    const auto path = folder_ / "shared.log";
    int descriptor = sys::detail::open_rw(path, O_APPEND, true);
    ASSERT_GE(descriptor, 0);
    char byte = 0;
    EXPECT_EQ(::read(descriptor, &byte, 1), -1); // opened for writing only
    ::close(descriptor);

    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    descriptor = sys::detail::open_rw(path, O_APPEND, true);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    EXPECT_EQ(mode_of(path), 0640u);
}

TEST_F(open_rw_test, private_open_never_changes_the_mode_of_a_link_target)
{
    const auto target = folder_ / "someone_elses";
    const auto link = folder_ / "link";
    ::close(::open(target.c_str(), O_CREAT | O_WRONLY, 0644));
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    std::filesystem::create_symlink(target, link);

    EXPECT_EQ(sys::detail::open_rw(link, 0, false), -1);
    EXPECT_EQ(mode_of(target), 0644u);

    const auto dangling = folder_ / "dangling";
    std::filesystem::create_symlink(folder_ / "created_through_link", dangling);
    EXPECT_EQ(sys::detail::open_rw(dangling, 0, false), -1);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "created_through_link"));
}

// A log file in a shared folder: another local user may put a FIFO or a
// device at its path. Neither is opened (a FIFO nobody reads would hold the
// caller in the open for ever), and a FIFO's reader gets nothing. Each open
// runs on a thread of its own, so that a failure ends instead of waiting.
TEST_F(open_rw_test, a_fifo_or_a_device_at_the_path_is_refused_without_waiting)
{
    const auto fifo = folder_ / "planted";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const auto opened = [](const std::filesystem::path & path, bool write_only) {
        auto call =
            std::async(std::launch::async, [&] { return sys::detail::open_rw(path, O_APPEND, write_only); });
        if (call.wait_for(std::chrono::seconds{60}) != std::future_status::ready) {
            ADD_FAILURE() << "the open waits for a reader of " << path;
            const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            const int descriptor = call.get();
            if (reader >= 0) ::close(reader);
            return descriptor;
        }
        return call.get();
    };
    for (const bool write_only : {true, false}) {
        SCOPED_TRACE(write_only ? "a shared file" : "a private file");
        int descriptor = opened(fifo, write_only);
        EXPECT_EQ(descriptor, -1);
        if (descriptor >= 0) ::close(descriptor);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        descriptor = opened(fifo, write_only);
        EXPECT_EQ(descriptor, -1);
        if (descriptor >= 0) {
            EXPECT_EQ(::write(descriptor, "x", 1), 1);
            ::close(descriptor);
        }
        char byte = 0;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO's reader got a byte";
        ::close(reader);
    }
    // A device: only the shared form, which changes no mode.
    const int device = opened("/dev/null", true);
    EXPECT_EQ(device, -1);
    if (device >= 0) ::close(device);
}

TEST(thread_priority, null_handle_is_invalid)
{
    const auto error = sys::set_thread_priority(pthread_t{}, sys::thread_priority::idle);
    EXPECT_EQ(error, boost::system::errc::invalid_argument);
    EXPECT_EQ(&error.category(), &boost::system::generic_category());
}

TEST(thread_priority, values_select_their_policies)
{
    EXPECT_EQ(sys::scheduling_policy(sys::thread_priority::idle), SCHED_IDLE);
    EXPECT_EQ(sys::scheduling_policy(sys::thread_priority::batch), SCHED_BATCH);
    EXPECT_EQ(sys::scheduling_policy(static_cast<sys::thread_priority>(7)), SCHED_OTHER);
}

TEST(thread_priority, applies_the_policy_to_a_thread)
{
    std::thread worker{[] {
        EXPECT_FALSE(sys::set_thread_priority(::pthread_self(), sys::thread_priority::batch));
        int policy = -1;
        ::sched_param parameters{};
        ASSERT_EQ(::pthread_getschedparam(::pthread_self(), &policy, &parameters), 0);
        EXPECT_EQ(policy, SCHED_BATCH);
        EXPECT_FALSE(sys::set_thread_priority(::pthread_self(), static_cast<sys::thread_priority>(7)));
        ASSERT_EQ(::pthread_getschedparam(::pthread_self(), &policy, &parameters), 0);
        EXPECT_EQ(policy, SCHED_OTHER);
    }};
    worker.join();
}

TEST(thread_name, is_cut_to_15_characters)
{
    std::thread worker{[] {
        sys::name_this_thread("async log task and more");
        std::array<char, 32> name{};
        ASSERT_EQ(::pthread_getname_np(::pthread_self(), name.data(), name.size()), 0);
        EXPECT_STREQ(name.data(), "async log task ");
    }};
    worker.join();
}

TEST(allocator_maintenance, commands_answer_and_malloc_info_is_xml)
{
    // Whether memory was released depends on the allocator's state; the calls must answer.
    (void)memory::tbb_clean_thread_buffers();
    (void)memory::tbb_clean_all_buffers();
    (void)memory::tbb_clean_global_large_objects();
    memory::purge_allocator();
    const auto [text, status] = memory::get_malloc_info();
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("<malloc"), std::string::npos);
}

// A block the C heap mapped on its own and freed raises the heap's trimming
// threshold to twice its size; a call that then allocates and frees less
// than that from the heap leaves it resident, free, until something trims.
// The first long call of this process: none gave the heap back before it.
TEST(allocator_maintenance, a_long_call_gives_the_c_heaps_free_pages_back_as_it_ends)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for the C heap";
#else
    constexpr std::size_t mb = 1024 * 1024;
    void * raising = std::malloc(16 * mb);
    ASSERT_NE(raising, nullptr);
    std::memset(raising, 1, 16 * mb);
    std::free(raising);
    double held = 0;
    {
        const memory::thread_caches_after_long_call caches;
        std::vector<void *> blocks;
        for (int i = 0; i < 96; ++i) {
            blocks.push_back(std::malloc(mb / 4));
            ASSERT_NE(blocks.back(), nullptr);
            std::memset(blocks.back(), 1, mb / 4);
        }
        for (auto block = blocks.rbegin(); block != blocks.rend(); ++block)
            std::free(*block);
        held = test::resident_anonymous_mb();
        std::this_thread::sleep_for(memory::long_call + std::chrono::milliseconds{20});
    }
    const double after = test::resident_anonymous_mb();
    EXPECT_GT(held - after, 16.0) << held << " MB resident as the call ended, " << after << " MB after";
#endif
}

// A trim walks the whole C heap of the process: with a gigabyte in it one
// took up to 220 ms. The next waits a hundred times as long as the last
// took, and never less than the spacing.
TEST(allocator_maintenance, a_purge_that_took_long_waits_longer_for_the_next)
{
    using namespace std::chrono_literals;
    using clock = memory::purge_schedule::clock;
    struct purge_case
    {
        const char * what;
        clock::duration took;
        clock::duration asked_after; // from the start of the purge before
        bool runs;
    };
    const clock::duration spacing = 2s;
    const purge_case cases[] = {
        {"a short purge, the spacing passed", 1ms, 2s, true},
        {"a short purge, within the spacing", 1ms, 1900ms, false},
        {"a purge of 150 ms, the spacing passed", 150ms, 2s + 10ms, false},
        {"a purge of 150 ms, within its cost", 150ms, 14900ms, false},
        {"a purge of 150 ms, its cost passed", 150ms, 15s, true},
        {"a purge of 15 ms, just at the spacing", 15ms, 1500ms, false},
    };
    for (const purge_case & c : cases) {
        SCOPED_TRACE(c.what);
        memory::purge_schedule schedule;
        const clock::time_point start{clock::duration{1'000'000'000}};
        ASSERT_TRUE(schedule.claim(start, spacing)) << "the first purge runs at once";
        // Another caller that ends a call while the purge runs skips it.
        EXPECT_FALSE(schedule.claim(start + c.took / 2, spacing));
        schedule.purged(start, start + c.took, spacing);
        EXPECT_EQ(schedule.claim(start + c.asked_after, spacing), c.runs);
    }
}

// What a long call freed into the scalable allocator's shared cache stays
// there for the calls after it, process-wide, until the handle idles: given
// back as each long call ended, it was faulted in anew by the next call
// (a tenth more page faults for a window over a million rows and the plain
// read beside it). The idle give-back still returns it.
TEST(allocator_maintenance, a_long_call_leaves_the_shared_cache_to_the_next_call_until_the_idle_give_back)
{
    constexpr std::size_t mb = 1024 * 1024;
    constexpr std::size_t blocks = 8;
    // Large blocks that the allocator caches when freed, below its huge size.
    constexpr std::size_t block_size = 2 * mb;
    memory::give_back_kept_memory();
    double held = 0;
    // On a thread of its own: one that ended a long call less than 2 s ago
    // skips the give-back.
    std::thread call{[&] {
        const memory::thread_caches_after_long_call caches;
        std::vector<void *> made;
        for (std::size_t i = 0; i < blocks; ++i) {
            made.push_back(scalable_malloc(block_size));
            if (made.back() != nullptr) std::memset(made.back(), 1, block_size);
        }
        for (void * block : made)
            scalable_free(block);
        held = test::resident_anonymous_mb();
        std::this_thread::sleep_for(memory::long_call + std::chrono::milliseconds{20});
    }};
    call.join();
    const double after_call = test::resident_anonymous_mb();
    memory::give_back_kept_memory();
    const double after_idle = test::resident_anonymous_mb();
    EXPECT_LT(held - after_call, 8.0)
        << held << " MB resident as the call ended, " << after_call << " MB after";
    EXPECT_GT(after_call - after_idle, 8.0)
        << after_call << " MB after the call, " << after_idle << " MB after the idle give-back";
}

} // namespace YVO_FILE_ID
} // namespace yvo
