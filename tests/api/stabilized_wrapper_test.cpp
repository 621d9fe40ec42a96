#include "api/live_handle.hpp"
#include "api/stabilized_wrapper.hpp"
#include "api/statement_reads.hpp"

#include "api_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::detail::stabilized_retry;

// A clock that moves only when the retry layer sleeps.
struct fake_time
{
    struct clock
    {
        using duration = std::chrono::milliseconds;
        using rep = duration::rep;
        using period = duration::period;
        using time_point = std::chrono::time_point<clock>;
        static constexpr bool is_steady = true;
        static time_point now() { return time_point{elapsed}; }
    };

    static void sleep(std::chrono::milliseconds pause)
    {
        pauses.push_back(pause);
        elapsed += pause;
    }

    static inline std::chrono::milliseconds elapsed{0};
    static inline std::vector<std::chrono::milliseconds> pauses;

    static void reset()
    {
        elapsed = std::chrono::milliseconds{0};
        pauses.clear();
    }
};

// The handle as the retry layer sees it.
struct fake_handle
{
    std::int64_t transaction_wait = 360000;
    std::int64_t stabilization_wait = 0;
    yvo_error_t stabilization_result = yvo_e_ok;
    int restabilizations = 0;
    yvo::crypto::thread_safe_weak_rand_generator generator{12345};

    std::pair<yvo_error_t, std::int64_t> get_transaction_max_wait() const
    {
        return {yvo_e_ok, transaction_wait};
    }
    std::int64_t stabilization_max_wait() const { return stabilization_wait; }
    yvo::crypto::thread_safe_weak_rand_generator & random() { return generator; }
    yvo_error_t reset_and_wait_for_stabilization()
    {
        ++restabilizations;
        return stabilization_result;
    }
};

// A body that returns the given codes in turn, then the last one forever.
struct scripted_body
{
    std::vector<yvo_error_t> codes;
    int runs = 0;

    yvo_error_t operator()()
    {
        const auto index = static_cast<std::size_t>(runs++);
        return index < codes.size() ? codes[index] : codes.back();
    }
};

class stabilized_retry_test : public ::testing::Test
{
  protected:
    void SetUp() override { fake_time::reset(); }

    yvo_error_t retry(fake_handle & handle, scripted_body & body)
    {
        return stabilized_retry<fake_time>(handle, body);
    }
};

TEST_F(stabilized_retry_test, conflicts_wait_with_growing_pauses_within_the_transaction_wait)
{
    fake_handle handle;
    handle.transaction_wait = 1000;
    scripted_body body{{yvo_e_conflict}};
    EXPECT_EQ(retry(handle, body), yvo_e_conflict);

    ASSERT_GE(fake_time::pauses.size(), 2u);
    const auto step = fake_time::pauses.front();
    EXPECT_GE(step.count(), 50);
    EXPECT_LE(step.count(), 250);
    for (std::size_t k = 0; k < fake_time::pauses.size(); ++k) {
        EXPECT_EQ(fake_time::pauses[k], step * static_cast<int>(k + 1));
    }
    // The time is tested before each pause: the last pause starts within the
    // wait, and the body runs once after every pause.
    EXPECT_LT((fake_time::elapsed - fake_time::pauses.back()).count(), 1000);
    EXPECT_GE(fake_time::elapsed.count(), 1000);
    EXPECT_EQ(body.runs, static_cast<int>(fake_time::pauses.size()) + 1);
}

// A read's conflicts: at most five retries, none whose pause would end past
// the handle's time-out counted from the first pause, the same pauses as a
// write's; a success or another failure ends them as before.
TEST_F(stabilized_retry_test, a_read_retries_its_conflicts_a_bounded_number_of_times_within_the_time_out)
{
    using yvo::api::detail::read_conflict_bound;
    struct read_case
    {
        const char * name;
        std::int64_t transaction_wait;
        std::chrono::milliseconds time_out;
        std::vector<yvo_error_t> codes;
        yvo_error_t result;
        // Negative: as many as fit in the time-out, at most five.
        int retries;
    };
    const std::vector<read_case> cases{
        {"always refused, a long time-out",
         360000,
         std::chrono::milliseconds{300000},
         {yvo_e_conflict},
         yvo_e_conflict,
         yvo::api::detail::read_conflict_retries},
        {"always refused, a short time-out",
         360000,
         std::chrono::milliseconds{1000},
         {yvo_e_conflict},
         yvo_e_conflict,
         -1},
        {"refused twice",
         360000,
         std::chrono::milliseconds{300000},
         {yvo_e_conflict, yvo_e_conflict, yvo_e_ok},
         yvo_e_ok,
         2},
        {"refused, then another failure",
         360000,
         std::chrono::milliseconds{300000},
         {yvo_e_conflict, yvo_e_alias_not_found},
         yvo_e_alias_not_found,
         1},
        {"no transaction wait",
         0,
         std::chrono::milliseconds{300000},
         {yvo_e_conflict, yvo_e_ok},
         yvo_e_conflict,
         0},
        {"a time-out shorter than one pause",
         360000,
         std::chrono::milliseconds{10},
         {yvo_e_conflict, yvo_e_ok},
         yvo_e_conflict,
         0},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        fake_time::reset();
        fake_handle handle;
        handle.transaction_wait = c.transaction_wait;
        scripted_body body{c.codes};
        read_conflict_bound read{"read", c.time_out};
        EXPECT_EQ(stabilized_retry<fake_time>(handle, body, yvo::api::detail::call_runs::repeatable, &read),
                  c.result);
        if (c.retries >= 0) {
            EXPECT_EQ(read.retried, c.retries);
        } else {
            // Pauses of 1, 2, 3 ... steps of 50 to 250 ms: two to five fit in a second.
            EXPECT_GE(read.retried, 2);
            EXPECT_LE(read.retried, 5);
        }
        EXPECT_EQ(body.runs, read.retried + 1);
        EXPECT_EQ(fake_time::pauses.size(), static_cast<std::size_t>(read.retried));
        for (std::size_t k = 0; k < fake_time::pauses.size(); ++k)
            EXPECT_EQ(fake_time::pauses[k], fake_time::pauses.front() * static_cast<int>(k + 1));
        EXPECT_LE(fake_time::elapsed, c.time_out);
        EXPECT_EQ(read.outcome(), "the read met a conflict with a commit at each attempt and was retried " +
                                      std::to_string(read.retried) + " times");
    }
}

TEST_F(stabilized_retry_test, clock_skew_is_transient_and_a_success_ends_the_retries)
{
    fake_handle handle;
    scripted_body body{{yvo_e_clock_skew, yvo_e_conflict, yvo_e_ok}};
    EXPECT_EQ(retry(handle, body), yvo_e_ok);
    EXPECT_EQ(body.runs, 3);
    EXPECT_EQ(fake_time::pauses.size(), 2u);
}

TEST_F(stabilized_retry_test, no_transaction_wait_means_no_retry)
{
    fake_handle handle;
    handle.transaction_wait = 0;
    scripted_body body{{yvo_e_conflict, yvo_e_ok}};
    EXPECT_EQ(retry(handle, body), yvo_e_conflict);
    EXPECT_EQ(body.runs, 1);
    EXPECT_TRUE(fake_time::pauses.empty());
}

TEST_F(stabilized_retry_test, connection_failures_restabilize_three_passes_at_most)
{
    fake_handle handle;
    scripted_body unstable{{yvo_e_unstable_cluster}};
    EXPECT_EQ(retry(handle, unstable), yvo_e_unstable_cluster);
    EXPECT_EQ(unstable.runs, 1) << "no re-stabilisation while the stabilization wait is 0";

    handle.stabilization_wait = 300000;
    scripted_body still_unstable{{yvo_e_unstable_cluster}};
    EXPECT_EQ(retry(handle, still_unstable), yvo_e_unstable_cluster);
    EXPECT_EQ(handle.restabilizations, 3);
    EXPECT_EQ(still_unstable.runs, 4);
}

TEST_F(stabilized_retry_test, a_failed_restabilization_skips_the_body)
{
    fake_handle handle;
    handle.stabilization_wait = 300000;
    handle.stabilization_result = yvo_e_not_connected;
    scripted_body body{{yvo_e_unstable_cluster}};
    EXPECT_EQ(retry(handle, body), yvo_e_not_connected);
    EXPECT_EQ(handle.restabilizations, 3);
    EXPECT_EQ(body.runs, 1);
}

TEST_F(stabilized_retry_test, a_conflict_after_restabilization_is_returned_unchanged)
{
    fake_handle handle;
    handle.stabilization_wait = 300000;
    scripted_body body{{yvo_e_unstable_cluster, yvo_e_conflict}};
    EXPECT_EQ(retry(handle, body), yvo_e_conflict);
    EXPECT_EQ(handle.restabilizations, 1);
    EXPECT_EQ(body.runs, 2);
}

TEST_F(stabilized_retry_test, login_failures_and_other_codes_return_at_once)
{
    fake_handle handle;
    handle.stabilization_wait = 300000;
    for (const yvo_error_t code : {yvo_e_login_failed, yvo_e_invalid_argument, yvo_e_ok}) {
        scripted_body body{{code}};
        EXPECT_EQ(retry(handle, body), code);
        EXPECT_EQ(body.runs, 1);
    }
    EXPECT_EQ(handle.restabilizations, 0);
}

// A call that runs once is run again only after failures that show its
// request was not applied; conflicts and clock skews keep their retries.
TEST_F(stabilized_retry_test, a_call_that_runs_once_is_repeated_only_when_nothing_was_applied)
{
    using yvo::api::detail::call_runs;
    struct once_case
    {
        std::vector<yvo_error_t> codes;
        yvo_error_t result;
        int runs;
    };
    const once_case cases[] = {
        // The request may have reached the node: returned at once.
        {{yvo_e_connection_reset, yvo_e_ok}, yvo_e_connection_reset, 1},
        {{yvo_e_timeout, yvo_e_ok}, yvo_e_timeout, 1},
        {{yvo_e_network_error, yvo_e_ok}, yvo_e_network_error, 1},
        // Nothing was applied: re-stabilised and run again.
        {{yvo_e_connection_refused, yvo_e_ok}, yvo_e_ok, 2},
        {{yvo_e_host_not_found, yvo_e_ok}, yvo_e_ok, 2},
        {{yvo_e_not_connected, yvo_e_ok}, yvo_e_ok, 2},
        {{yvo_e_unstable_cluster, yvo_e_unstable_cluster, yvo_e_ok}, yvo_e_ok, 3},
        // Refused, then cut off: the second run may have been applied.
        {{yvo_e_connection_refused, yvo_e_connection_reset, yvo_e_ok}, yvo_e_connection_reset, 2},
        {{yvo_e_conflict, yvo_e_clock_skew, yvo_e_ok}, yvo_e_ok, 3},
    };
    for (const auto & test : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << test.codes.front());
        fake_time::reset();
        fake_handle handle;
        handle.stabilization_wait = 300000;
        scripted_body body{test.codes};
        EXPECT_EQ(stabilized_retry<fake_time>(handle, body, call_runs::once), test.result);
        EXPECT_EQ(body.runs, test.runs);
        // The same failures, for a call that may run again, are all retried.
        scripted_body repeatable{test.codes};
        EXPECT_EQ(stabilized_retry<fake_time>(handle, repeatable, call_runs::repeatable), yvo_e_ok);
    }
}

TEST_F(stabilized_retry_test, an_exception_ends_every_attempt)
{
    fake_handle handle;
    int runs = 0;
    auto body = [&]() -> yvo_error_t {
        if (runs++ == 0) return yvo_e_conflict;
        throw std::runtime_error("stop");
    };
    EXPECT_THROW(stabilized_retry<fake_time>(handle, body), std::runtime_error);
    EXPECT_EQ(runs, 2);
}

TEST(api_stabilized_wrapper, records_the_final_code_once_under_its_name)
{
    yvo::api::test_support::open_handle handle;
    ASSERT_EQ(yvo_option_set_transaction_max_wait(handle, 0), yvo_e_ok);
    auto & client = *yvo::api::live_client(handle.get());
    int runs = 0;
    const yvo_error_t code =
        yvo::api::detail::api_stabilized_wrapper("yvo_exp_batch_push_with_options", client, [&] {
            ++runs;
            return yvo_e_conflict;
        });
    EXPECT_EQ(code, yvo_e_conflict);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(yvo::api::test_support::last_error(handle).second,
              "at yvo_exp_batch_push_with_options: " + std::string{yvo_error(yvo_e_conflict)});
}

// Only a read gives up on conflicts early: a writer keeps the transaction
// wait, so a text the first word cannot place counts as a write.
TEST(api_statement_reads_only, the_first_word_decides_and_anything_else_is_a_write)
{
    const struct
    {
        const char * text;
        bool reads;
    } cases[] = {
        {"SELECT count(v) FROM t", true},
        {"  \n\tselect * FROM t", true},
        {"Copy (SELECT * FROM t) TO 'f.csv'", true},
        {"INSERT INTO t ($timestamp, v) VALUES (now, 1)", false},
        {"INSERT INTO t SELECT * FROM u", false},
        {"UPDATE t SET v = 1", false},
        {"DELETE FROM t", false},
        {"SELECTED", false},
        {"", false},
        {"(SELECT 1)", false},
    };
    for (const auto & c : cases)
        EXPECT_EQ(yvo::api::detail::statement_reads_only(c.text), c.reads) << c.text;
}

} // namespace YVO_FILE_ID
