// What a catch-all that can hand its failure to no one leaves in the log: the
// record of emit_caught, a log callback that throws, and the tasks a
// destructor of background tasks waits for.

#include "log/emit.hpp"
#include "log/emit_caught.hpp"
#include "log/logger.hpp"
#include "record_collector.hpp"
#include "util/side_by_side.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::log;
using test_support::record_collector;

// The records that tell of a caught failure, with their levels.
struct caught_record
{
    level lvl;
    std::string message;

    friend bool operator==(const caught_record &, const caught_record &) = default;
};

std::vector<caught_record> caught_records(record_collector & collector)
{
    flush();
    const std::lock_guard lock{collector.mutex};
    std::vector<caught_record> out;
    for (const auto & r : collector.records)
        if (r.message.starts_with("caught")) out.push_back({r.lvl, r.message});
    return out;
}

void PrintTo(const caught_record & r, std::ostream * os)
{
    *os << r.lvl << " " << r.message;
}

class caught_failures : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        init_logger(level::debug, std::chrono::hours{1});
        add_log_callback(record_collector::collect, &collector_);
    }
    void TearDown() override { release_logger(); }

    record_collector collector_;
};

TEST_F(caught_failures, each_kind_of_failure_is_recorded_with_its_text)
{
    const struct
    {
        const char * name;
        std::function<void()> raise;
        level lvl;
        std::string message;
    } cases[] = {
        {"allocation", [] { throw std::bad_alloc{}; }, level::error,
         "caught an allocation failure in the first step"},
        {"exception", [] { throw std::runtime_error{"no room"}; }, level::warning,
         "caught an exception in the first step: no room"},
        {"other", [] { throw 7; }, level::debug, "caught an unknown exception in the first step"},
    };
    for (const auto & c : cases) {
        try {
            c.raise();
        } catch (...) {
            emit_caught(c.lvl, "the first step");
        }
        EXPECT_EQ(caught_records(collector_), (std::vector<caught_record>{{c.lvl, c.message}})) << c.name;
        const std::lock_guard lock{collector_.mutex};
        collector_.records.clear();
    }
    // Outside a catch block there is nothing to record.
    emit_caught(level::error, "no step");
    EXPECT_TRUE(caught_records(collector_).empty());
}

void throwing_callback(const log_packet *, void *)
{
    throw std::runtime_error{"callback down"};
}

TEST_F(caught_failures, a_log_callback_that_throws_is_recorded_once)
{
    add_log_callback(throwing_callback, nullptr);
    emit(level::info, "first");
    flush();
    emit(level::info, "second");
    const std::vector<caught_record> expected{
        {level::warning,
         "caught an exception in a log callback, whose later failures go unrecorded: callback down"}};
    EXPECT_EQ(caught_records(collector_), expected);
    // The other sinks still get every record.
    const std::vector<std::string> messages = collector_.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "second"), messages.end());
}

TEST_F(caught_failures, a_task_nobody_waited_for_has_its_failure_recorded)
{
    {
        yvo::util::background_tasks tasks;
        tasks.run([] { throw std::runtime_error{"lost"}; });
    }
    EXPECT_EQ(
        caught_records(collector_),
        (std::vector<caught_record>{
            {level::warning, "caught an exception in a task of background tasks nobody waited for: lost"}}));
}

} // namespace YVO_FILE_ID
