#include "log/async_logger.hpp"
#include "record_collector.hpp"
#include "temp_directory.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <stop_token>
#include <string>

namespace YVO_FILE_ID {

using namespace yvo::log;
using test_support::record_collector;

class async_logger_test : public ::testing::Test
{
  protected:
    void emit_numbered(std::size_t count, std::size_t first = 0)
    {
        for (std::size_t i = first; i < first + count; ++i) {
            logger_->emit(level::info, nullptr, "record {}", fmt::make_format_args(i));
        }
    }

    // One delivery as the flush thread makes it; the records it delivered.
    std::pair<bool, std::size_t> one_batch()
    {
        const std::size_t before = collector_.size();
        const std::lock_guard lock{logger_->mutex()};
        const bool drained = logger_->partial_flush();
        return {drained, collector_.size() - before};
    }

    sink_id add_collector()
    {
        return logger_->add_sink(log_sink_callback{record_collector::collect, &collector_});
    }

    std::unique_ptr<async_logger> logger_ = std::make_unique<async_logger>(level::detailed);
    record_collector collector_;
};

std::vector<std::string> numbered(std::size_t count, std::size_t first = 0)
{
    std::vector<std::string> out;
    for (std::size_t i = first; i < first + count; ++i)
        out.push_back(fmt::format("record {}", i));
    return out;
}

// A sink that logs once for every record it gets, as a callback may while
// logging is not synchronous.
struct echoing_sink
{
    static void deliver(const log_packet * packet, void * self)
    {
        auto & sink = *static_cast<echoing_sink *>(self);
        record_collector::collect(packet, &sink.collector);
        const std::string_view message = packet->message;
        sink.logger->emit(level::info, nullptr, "echo of {}", fmt::make_format_args(message));
    }

    async_logger * logger;
    record_collector collector;
};

void throwing_on_first(const log_packet * packet, void * collector)
{
    if (packet->message == "record 0") throw std::runtime_error{"refused"};
    record_collector::collect(packet, collector);
}

TEST_F(async_logger_test, delivers_2500_records_in_batches_of_1000_1000_500_in_order)
{
    add_collector();
    emit_numbered(2500);
    EXPECT_EQ(one_batch(), std::make_pair(false, std::size_t{1000}));
    EXPECT_EQ(one_batch(), std::make_pair(false, std::size_t{1000}));
    EXPECT_EQ(one_batch(), std::make_pair(true, std::size_t{500}));
    EXPECT_EQ(collector_.messages(), numbered(2500));
}

TEST_F(async_logger_test, flush_delivers_everything_queued)
{
    add_collector();
    emit_numbered(2500);
    logger_->flush();
    EXPECT_EQ(collector_.messages(), numbered(2500));
    EXPECT_EQ(one_batch(), std::make_pair(true, std::size_t{0}));
}

TEST_F(async_logger_test, exactly_one_batch_needs_a_second_look)
{
    add_collector();
    emit_numbered(1000);
    EXPECT_EQ(one_batch(), std::make_pair(false, std::size_t{1000}));
    EXPECT_EQ(one_batch(), std::make_pair(true, std::size_t{0}));
}

TEST_F(async_logger_test, a_full_pool_drops_records_until_a_batch_is_delivered)
{
    add_collector();
    emit_numbered(async_logger::packet_count);
    emit_numbered(1, 99999); // lost
    one_batch();
    emit_numbered(1000, async_logger::packet_count);
    emit_numbered(1, 99999); // lost again
    logger_->flush();
    auto expected = numbered(async_logger::packet_count + 1000);
    EXPECT_EQ(collector_.messages(), expected);
}

TEST_F(async_logger_test, records_carry_time_level_ids_and_client_information)
{
    add_collector();
    const client_info info{{"$host", "h1"}};
    logger_->emit(level::warning, &info, "with {}", fmt::make_format_args("info"));
    logger_->emit(level::panic, nullptr, "without", fmt::make_format_args());
    logger_->flush();
    ASSERT_EQ(collector_.records.size(), 2u);
    const auto & first = collector_.records[0];
    EXPECT_EQ(first.lvl, level::warning);
    EXPECT_EQ(first.message, "with info");
    EXPECT_EQ(first.process_id, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(first.thread_id, static_cast<std::uint32_t>(::gettid()));
    EXPECT_EQ(first.client_info, (std::vector<std::pair<std::string, std::string>>{{"$host", "h1"}}));
    // A reused packet does not keep the client information of its last record.
    EXPECT_TRUE(collector_.records[1].client_info.empty());
}

TEST_F(async_logger_test, long_messages_are_cut_at_65000_characters)
{
    add_collector();
    const std::string text(70000, 'x');
    logger_->emit(level::info, nullptr, "{}", fmt::make_format_args(text));
    logger_->emit(level::info, nullptr, "{}", fmt::make_format_args(std::string_view{text}.substr(0, 600)));
    logger_->flush();
    ASSERT_EQ(collector_.records.size(), 2u);
    EXPECT_EQ(collector_.records[0].message, text.substr(0, 65000));
    EXPECT_EQ(collector_.records[1].message, text.substr(0, 600));
}

TEST_F(async_logger_test, a_failing_formatter_drops_the_record_and_keeps_the_packet)
{
    add_collector();
    logger_->emit(level::info, nullptr, "{:d}", fmt::make_format_args("not a number"));
    emit_numbered(async_logger::packet_count);
    logger_->flush();
    EXPECT_EQ(collector_.messages(), numbered(async_logger::packet_count));
}

TEST_F(async_logger_test, a_callback_that_throws_still_gets_the_rest_of_the_batch)
{
    logger_->add_sink(log_sink_callback{throwing_on_first, &collector_});
    emit_numbered(3);
    logger_->flush();
    EXPECT_EQ(collector_.messages(), numbered(2, 1));
}

TEST_F(async_logger_test, sink_ids_count_from_0_and_are_not_reused)
{
    EXPECT_EQ(add_collector().value(), 0u);
    EXPECT_EQ(logger_->add_sink(log_sink_syslog{}).value(), 1u);
    EXPECT_TRUE(logger_->remove_sink(sink_id{1}));
    EXPECT_FALSE(logger_->remove_sink(sink_id{1}));
    EXPECT_EQ(add_collector().value(), 2u);
}

TEST_F(async_logger_test, without_sinks_a_batch_is_discarded)
{
    emit_numbered(10);
    EXPECT_EQ(one_batch().first, true);
    add_collector();
    logger_->flush();
    EXPECT_TRUE(collector_.messages().empty());
}

TEST_F(async_logger_test, one_taking_sink_is_enough)
{
    test_support::temp_directory dir;
    std::ofstream{dir.path() / "plain"} << "";
    logger_->add_sink(log_sink{std::in_place_type<log_sink_file>, dir.path() / "plain" / "x.log"});
    logger_->add_sink(log_sink{std::in_place_type<log_sink_file>, dir.path() / "x.log"});
    emit_numbered(5);
    ::testing::internal::CaptureStderr();
    logger_->flush();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    emit_numbered(1, 5);
    logger_->flush();
    std::ifstream in{dir.path() / "x.log"};
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>{in}, {}, '\n'), 6);
}

// A refused batch stays pending and is offered again, first, with new
// records up to a whole batch; standard error hears of it once.
TEST_F(async_logger_test, a_refused_batch_is_retried_and_reported_once)
{
    test_support::temp_directory dir;
    std::ofstream{dir.path() / "plain"} << "";
    logger_->add_sink(log_sink{std::in_place_type<log_sink_file>, dir.path() / "plain" / "x.log"});
    emit_numbered(600);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(logger_->partial_flush());
    emit_numbered(600, 600);
    EXPECT_TRUE(logger_->partial_flush());
    EXPECT_TRUE(logger_->partial_flush());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "yvo log: could not deliver 600 log message(s) to any sink, will retry\n");

    // A sink that takes them: the pending 1000 come first, then the rest. A
    // smaller batch takes the first pending ones and keeps the others in order.
    logger_->remove_sink(sink_id{0});
    add_collector();
    EXPECT_FALSE(logger_->partial_flush(10));
    EXPECT_EQ(collector_.messages(), numbered(10));
    logger_->flush();
    EXPECT_EQ(collector_.messages(), numbered(1200));
}

// Before, flush went on while batches came back full, and a sink that logs
// refills them: it never returned, holding the mutex.
TEST_F(async_logger_test, flush_delivers_what_was_waiting_when_a_sink_keeps_logging)
{
    echoing_sink sink{logger_.get(), {}};
    logger_->add_sink(log_sink_callback{echoing_sink::deliver, &sink});
    emit_numbered(2500);
    logger_->flush();
    EXPECT_EQ(sink.collector.messages(), numbered(2500));

    // The echoes waited for the next flush, in order.
    logger_->flush();
    const auto messages = sink.collector.messages();
    ASSERT_EQ(messages.size(), 5000u);
    EXPECT_EQ(messages[2500], "echo of record 0");
    EXPECT_EQ(messages[4999], "echo of record 2499");
}

TEST_F(async_logger_test, a_stop_request_ends_a_flush_between_batches)
{
    static std::stop_source stop;
    stop = std::stop_source{};
    const auto stopping = [](const log_packet * packet, void * collector) {
        stop.request_stop();
        record_collector::collect(packet, collector);
    };
    logger_->add_sink(log_sink_callback{stopping, &collector_});
    emit_numbered(2500);
    logger_->flush(stop.get_token());
    EXPECT_EQ(collector_.messages(), numbered(1000));
    logger_->flush();
    EXPECT_EQ(collector_.messages(), numbered(2500));
}

} // namespace YVO_FILE_ID
