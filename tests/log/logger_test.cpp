#include "log/emit.hpp"
#include "log/emit_with_trace.hpp"
#include "log/logger.hpp"
#include "log/logger_config.hpp"
#include "log/on_schedule.hpp"
#include "record_collector.hpp"
#include "temp_directory.hpp"
#include "util/stack_trace.hpp"
#include "util/sys/thread_priority_adjuster.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::log;
using test_support::record_collector;
using namespace std::chrono_literals;

// Long enough that only explicit flushes deliver, apart from the flush
// thread's first pass at start.
constexpr auto long_period = std::chrono::hours{1};

std::size_t count_of(const std::vector<std::string> & messages, std::string_view text)
{
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), text));
}

// Each test starts and ends without a logger.
class logger_test : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // Balances whatever a failed test left.
        for (int i = 0; i < 4; ++i)
            release_logger();
    }

    record_collector collector_;
};

TEST_F(logger_test, without_a_logger_everything_is_a_no_op)
{
    emit(level::panic, "dropped {}", 1);
    emit_with_trace(level::panic, "dropped");
    flush();
    EXPECT_FALSE(add_log_callback(record_collector::collect, &collector_).valid());
    EXPECT_EQ(add_log_callback(record_collector::collect, &collector_).value(), 18446744073709551615u);
    EXPECT_FALSE(remove_log_callback(sink_id{0}));
    add_log_console();
    add_log_sink_syslog();
    add_log_sink_file("/nonexistent/dir/x.log");
    yvo::sys::thread_priority_adjuster adjuster;
    EXPECT_FALSE(adjust_logger_thread(adjuster));
    EXPECT_EQ(collector_.size(), 0u);
}

TEST_F(logger_test, records_at_and_above_the_level_pass)
{
    init_logger(level::warning, long_period);
    const sink_id id = add_log_callback(record_collector::collect, &collector_);
    ASSERT_TRUE(id.valid());
    emit(level::info, "below");
    emit(level::warning, "equal {}", 3);
    emit(level::panic, "above");
    emit(static_cast<level>(7), "seven");
    flush();
    EXPECT_EQ(collector_.messages(), (std::vector<std::string>{"equal 3", "above", "seven"}));
    EXPECT_TRUE(remove_log_callback(id));
    EXPECT_FALSE(remove_log_callback(id));
    release_logger();
}

TEST_F(logger_test, emit_with_client_information)
{
    init_logger(level::info, long_period);
    add_log_callback(record_collector::collect, &collector_);
    emit(level::info, client_info{{"user", "u1"}}, "hello {}", "there");
    flush();
    const std::lock_guard lock{collector_.mutex};
    const auto found = std::find_if(collector_.records.begin(), collector_.records.end(),
                                    [](const auto & r) { return r.message == "hello there"; });
    ASSERT_NE(found, collector_.records.end());
    EXPECT_EQ(found->client_info, (std::vector<std::pair<std::string, std::string>>{{"user", "u1"}}));
}

TEST_F(logger_test, the_logger_announces_itself_and_its_sinks)
{
    init_logger(level::detailed, long_period);
    const sink_id id = add_log_callback(record_collector::collect, &collector_);
    ::testing::internal::CaptureStdout();
    add_log_console();
    add_log_console();
    release_logger();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("\tinfo\tasync log task service stopped\n"), std::string::npos);
    const auto messages = collector_.messages();
    // The flush thread's first pass may have come before the callback.
    EXPECT_LE(count_of(messages, "requested async log task service run"), 1u);
    EXPECT_LE(count_of(messages, "async log task service started"), 1u);
    EXPECT_EQ(count_of(messages, "will log to the console"), 1u);
    EXPECT_EQ(count_of(messages, "requested async log task service stop"), 2u);
    EXPECT_EQ(count_of(messages, "stopping async log task service"), 1u);
    EXPECT_EQ(count_of(messages, "exiting async log task thread"), 1u);
    EXPECT_EQ(count_of(messages, "async log task service stopped"), 1u);
    EXPECT_EQ(count_of(messages, "async log task service already stopped"), 1u);
    const std::string callback_line =
        fmt::format("will log to callback {} with id {}",
                    fmt::ptr(reinterpret_cast<const void *>(&record_collector::collect)), id.value());
    EXPECT_EQ(count_of(messages, callback_line), 1u);
}

TEST_F(logger_test, every_init_needs_its_release)
{
    init_logger(level::warning, long_period);
    init_logger(level::warning, long_period);
    release_logger();
    add_log_callback(record_collector::collect, &collector_);
    emit(level::warning, "still running");
    flush();
    EXPECT_EQ(collector_.messages(), std::vector<std::string>{"still running"});
    release_logger();
    EXPECT_FALSE(add_log_callback(record_collector::collect, &collector_).valid());
}

// After a teardown a new logger is torn down by its own release, and extra
// releases without a logger do not upset the count.
TEST_F(logger_test, a_logger_created_again_is_torn_down_again)
{
    for (int round = 0; round < 3; ++round) {
        release_logger();
        init_logger(level::info, long_period);
        EXPECT_TRUE(add_log_callback(record_collector::collect, &collector_).valid());
        release_logger();
        EXPECT_FALSE(add_log_callback(record_collector::collect, &collector_).valid()) << round;
    }
}

TEST_F(logger_test, queued_records_are_delivered_at_teardown)
{
    init_logger(level::warning, long_period);
    add_log_callback(record_collector::collect, &collector_);
    for (int i = 0; i < 2500; ++i)
        emit(level::warning, "record {}", i);
    release_logger();
    const auto messages = collector_.messages();
    ASSERT_EQ(messages.size(), 2500u);
    for (int i = 0; i < 2500; ++i)
        EXPECT_EQ(messages[static_cast<std::size_t>(i)], fmt::format("record {}", i));
}

TEST_F(logger_test, the_flush_thread_delivers_every_period)
{
    init_logger(level::info, 10ms);
    add_log_callback(record_collector::collect, &collector_);
    emit(level::info, "by the flush thread");
    // Waits for delivery without a time limit of its own: the test runner's
    // time-out is the limit.
    while (count_of(collector_.messages(), "by the flush thread") == 0)
        std::this_thread::sleep_for(1ms);
    yvo::sys::thread_priority_adjuster adjuster;
    EXPECT_FALSE(adjust_logger_thread(adjuster));
    release_logger();
}

TEST_F(logger_test, the_flush_thread_is_named_after_its_service)
{
    init_logger(level::info, long_period);
    bool found = false;
    // The thread names itself first thing; look until it has, or until a
    // deadline far beyond any start-up.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        for (const auto & task : std::filesystem::directory_iterator{"/proc/self/task"}) {
            std::ifstream comm{task.path() / "comm"};
            std::string name;
            std::getline(comm, name);
            found = found || name == "async log task";
        }
        if (!found) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(found);
    release_logger();
}

// A period of 0 or less would make the flush thread spin.
TEST_F(logger_test, flush_periods_below_1_ms_count_as_1_ms)
{
    using service = yvo::application::on_schedule<void (*)()>;
    const std::pair<std::chrono::milliseconds, std::chrono::milliseconds> cases[] = {
        {0ms, 1ms}, {-5ms, 1ms}, {std::chrono::milliseconds::min(), 1ms}, {1ms, 1ms}, {7ms, 7ms}};
    for (const auto & [period, expected] : cases) {
        const service s{"period test", 4, period, [] {}};
        EXPECT_EQ(s.period(), expected) << period.count();
    }
    for (const auto period : {0ms, -1ms}) {
        init_logger(level::info, period);
        add_log_callback(record_collector::collect, &collector_);
        emit(level::info, "with period {}", period.count());
        flush();
        release_logger();
    }
    EXPECT_EQ(count_of(collector_.messages(), "with period 0"), 1u);
    EXPECT_EQ(count_of(collector_.messages(), "with period -1"), 1u);
}

// A forked child has a logger but not its parent's flush thread: before, it
// delivered nothing and its release waited for ever on that thread.
TEST_F(logger_test, a_forked_child_delivers_and_releases)
{
    static std::atomic<int> child_records{0};
    child_records = 0;
    const auto mark = [](const log_packet * packet, void *) {
        if (packet->message == "in the child") child_records.fetch_add(1);
    };
    init_logger(level::info, 10ms);
    add_log_callback(mark, nullptr);
    for (int round = 0; round < 5; ++round) {
        // A burst of records keeps the flush thread delivering when the fork
        // lands. The emitting thread ends first: a thread caught inside the
        // allocator by the fork would leave its locks held in the child,
        // which no logger can mend.
        std::thread emitter{[round] {
            for (int i = 0; i < 2000; ++i)
                emit(level::info, "parent record {} {}", round, i);
        }};
        emitter.join();
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // Only this thread exists here: no gtest assertions, an exit code.
            // Delivered by the child's own flush thread, without a flush call.
            emit(level::info, "in the child");
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (child_records.load() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            const bool delivered = child_records.load() == 1;
            release_logger();
            ::_exit(delivered ? 0 : 3);
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        pid_t done = 0;
        while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the child did not end, round " << round;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << round;
        EXPECT_EQ(WEXITSTATUS(status), 0) << round;
    }
    EXPECT_EQ(child_records.load(), 0);
    release_logger();
}

TEST_F(logger_test, traced_records_name_the_running_functions)
{
    init_logger(level::info, long_period);
    add_log_callback(record_collector::collect, &collector_);
    emit_with_trace(level::error, "no frame");
    {
        const auto outer = yvo::stack_trace().set_current_function("yvo_outer");
        const auto inner = yvo::stack_trace().set_current_function("yvo_inner");
        emit_with_trace(level::error, "failed {}", 42);
    }
    emit_with_trace(level::info, "info {}", "record");
    flush();
    const auto messages = collector_.messages();
    const std::vector<std::string> expected{"no frame", "At yvo_outer.yvo_inner:", "failed 42",
                                            "info record"};
    EXPECT_EQ(std::vector<std::string>(messages.end() - 4, messages.end()), expected);
}

TEST_F(logger_test, configured_sinks)
{
    test_support::temp_directory dir;
    yvo::config::logger config;
    config.log_directory = (dir.path() / "logs").string();
    config.log_to_console = false;
    config.flush_interval = long_period;
    init_logger("client", config);
    emit(level::info, "to the file");
    release_logger();
    config.json_file_output = true;
    init_logger("client", config);
    emit(level::info, "to the JSON file");
    release_logger();

    std::ifstream text{dir.path() / "logs" / "client.log"};
    const std::string text_content{std::istreambuf_iterator<char>{text}, {}};
    EXPECT_NE(text_content.find("\tinfo\twill log to the file " +
                                (dir.path() / "logs" / "client.log").string() + "\n"),
              std::string::npos);
    EXPECT_NE(text_content.find("\tinfo\tto the file\n"), std::string::npos);
    std::ifstream json{dir.path() / "logs" / "client.json"};
    const std::string json_content{std::istreambuf_iterator<char>{json}, {}};
    EXPECT_NE(json_content.find("in JSON format\"}\n"), std::string::npos);
    EXPECT_NE(json_content.find(R"("level":"info","message":"to the JSON file"})"), std::string::npos);
}

TEST_F(logger_test, an_empty_file_path_reaches_the_caller)
{
    init_logger(level::info, long_period);
    EXPECT_THROW(add_log_sink_file(""), std::invalid_argument);
    EXPECT_THROW(add_log_sink_file_json(""), std::invalid_argument);
    release_logger();
}

// Threads keep emitting, flushing and adding sinks while the logger is torn
// down and built again: nothing may touch a destroyed logger (the sanitizer
// build checks it), and every record is either delivered or dropped.
TEST_F(logger_test, release_while_other_threads_emit)
{
    static std::atomic<std::uint64_t> delivered{0};
    const auto count = [](const log_packet *, void *) { delivered.fetch_add(1); };
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&stop, t] {
            for (int i = 0; !stop.load(); ++i) {
                emit(level::info, client_info{{"t", "x"}}, "thread {} record {}", t, i);
                if (i % 97 == 0) flush();
                if (i % 501 == 0)
                    remove_log_callback(add_log_callback([](const log_packet *, void *) {}, nullptr));
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        init_logger(level::info, 1ms);
        add_log_callback(count, nullptr);
        std::this_thread::sleep_for(100us);
        release_logger();
    }
    stop = true;
    for (auto & thread : threads)
        thread.join();
    EXPECT_GT(delivered.load(), 0u);
}

} // namespace YVO_FILE_ID
