#include "log/caller_ids.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace YVO_FILE_ID {

using yvo::log::current_caller_ids;

bool ids_are_current()
{
    const auto ids = current_caller_ids();
    return ids.process_id == static_cast<std::uint32_t>(::getpid()) &&
           ids.thread_id == static_cast<std::uint32_t>(::gettid());
}

TEST(caller_ids, are_those_of_the_calling_thread)
{
    EXPECT_TRUE(ids_are_current());
    EXPECT_TRUE(ids_are_current());
    bool other = false;
    std::thread{[&] { other = ids_are_current(); }}.join();
    EXPECT_TRUE(other);
}

TEST(caller_ids, are_asked_again_in_a_forked_child)
{
    ASSERT_TRUE(ids_are_current()); // remembered by this thread
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) ::_exit(ids_are_current() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace YVO_FILE_ID
