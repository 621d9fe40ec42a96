#include "api/call_frame.hpp"
#include "api/live_handle.hpp"
#include "errors/api_exception.hpp"

#include "api_test_support.hpp"

#include <boost/system/system_error.hpp>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::api_wrapper;
using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::client::node_client_base;

node_client_base & client_of(yvo_handle_t handle)
{
    return *yvo::api::live_client(handle);
}

struct recorded
{
    yvo_error_t code = 0;
    std::string message;
    std::vector<std::string> trace;
};

// Runs a throwing body in the general frame and keeps what was reported,
// with the names in the trace at the time of the report.
template <typename Body> recorded run(Body body)
{
    recorded result;
    const yvo_error_t returned =
        api_wrapper("outer_function", body, [&](yvo_error_t code, const char * message) noexcept {
            result.code = code;
            result.message = message;
            for (auto name : yvo::stack_trace().names())
                result.trace.emplace_back(name);
        });
    EXPECT_EQ(returned, result.code);
    return result;
}

TEST(call_frame, translates_every_kind_of_failure)
{
    EXPECT_EQ(run([]() -> yvo_error_t { throw yvo_error_t{yvo_e_conflict}; }).code, yvo_e_conflict);
    EXPECT_EQ(run([]() -> yvo_error_t { throw yvo_error_t{yvo_e_conflict}; }).message,
              yvo_error(yvo_e_conflict));

    const recorded precise = run([]() -> yvo_error_t {
        throw yvo::api_exception(yvo_e_alias_too_long, yvo::log::level::error,
                                 "Got too big {} (max {} characters)", "alias", 1024u);
    });
    EXPECT_EQ(precise.code, yvo_e_alias_too_long);
    EXPECT_EQ(precise.message, "Got too big alias (max 1024 characters)");

    const recorded by_code = run([]() -> yvo_error_t { throw yvo::api_error_exception(yvo_e_timeout); });
    EXPECT_EQ(by_code.code, yvo_e_timeout);
    EXPECT_EQ(by_code.message, yvo_error(yvo_e_timeout));

    const recorded memory = run([]() -> yvo_error_t { throw std::bad_alloc{}; });
    EXPECT_EQ(memory.code, yvo_e_no_memory_local);
    EXPECT_EQ(memory.message, yvo_error(yvo_e_no_memory_local));

    const recorded system = run([]() -> yvo_error_t {
        throw boost::system::system_error(
            boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
    });
    EXPECT_EQ(system.code, yvo_e_invalid_argument);

    const recorded standard = run([]() -> yvo_error_t { throw std::runtime_error("disk on fire"); });
    EXPECT_EQ(standard.code, yvo_e_internal_local);
    EXPECT_EQ(standard.message, "disk on fire");

    // An int is not a yvo_error_t, and nothing derived from std::exception.
    const recorded unknown = run([]() -> yvo_error_t { throw 42; });
    EXPECT_EQ(unknown.code, yvo_e_internal_local);
    EXPECT_EQ(unknown.message, "got unknown exception");
}

TEST(call_frame, reports_while_the_function_is_named_and_leaves_the_trace_empty)
{
    const recorded failed = run([]() -> yvo_error_t { throw std::runtime_error("x"); });
    EXPECT_EQ(failed.trace, std::vector<std::string>{"outer_function"});
    const recorded fine = run([] { return yvo_e_ok; });
    EXPECT_EQ(fine.trace, std::vector<std::string>{"outer_function"});
    EXPECT_EQ(fine.message, yvo_error(yvo_e_ok));
    EXPECT_EQ(yvo::stack_trace().depth(), 0u);
    EXPECT_TRUE(yvo::stack_trace().names().empty());
}

TEST(call_frame, stores_the_message_behind_the_function_names)
{
    open_handle handle;
    node_client_base & client = client_of(handle);

    api_wrapper("yvo_connect", client, []() -> yvo_error_t {
        throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error, "Got NULL {}", "uri");
    });
    EXPECT_EQ(last_error(handle),
              std::make_pair(yvo_e_invalid_argument, std::string{"at yvo_connect: Got NULL uri"}));

    // A code returned by the library is stored with its text.
    api_wrapper("yvo_thing", client, [] { return yvo_e_unstable_cluster; });
    EXPECT_EQ(last_error(handle),
              std::make_pair(yvo_e_unstable_cluster,
                             "at yvo_thing: " + std::string{yvo_error(yvo_e_unstable_cluster)}));

    // Nested frames name the whole path, outermost first.
    std::string inner_message;
    api_wrapper("outer", client, [&] {
        api_wrapper("inner", client, []() -> yvo_error_t { throw std::runtime_error("deep"); });
        inner_message = last_error(handle).second;
        return yvo_e_ok;
    });
    EXPECT_EQ(inner_message, "at outer.inner: deep");

    api_wrapper("yvo_thing", client, []() -> yvo_error_t { throw 7; });
    EXPECT_EQ(last_error(handle).second, "at yvo_thing: got unknown exception");

    // Success clears the message; an informational code keeps its text.
    api_wrapper("yvo_thing", client, [] { return yvo_e_ok; });
    EXPECT_EQ(last_error(handle), std::make_pair(yvo_e_ok, std::string{}));
    api_wrapper("yvo_thing", client, [] { return yvo_e_ok_created; });
    EXPECT_EQ(last_error(handle).first, yvo_e_ok_created);
    EXPECT_NE(last_error(handle).second, "");
}

TEST(call_frame, an_invalid_handle_records_nothing)
{
    open_handle handle;
    yvo_option_set_timeout(handle, 999);
    const auto before = last_error(handle);

    std::uint32_t not_a_handle[4] = {0x12345678u, 0, 0, 0};
    EXPECT_EQ(yvo_option_set_timeout(reinterpret_cast<yvo_handle_t>(not_a_handle), 2000),
              yvo_e_invalid_handle);
    EXPECT_EQ(yvo_option_set_timeout(nullptr, 2000), yvo_e_invalid_handle);
    EXPECT_EQ(last_error(handle), before);
}

TEST(call_frame, synchronous_logging_flag)
{
    EXPECT_EQ(yvo_log_option_is_sync(), 0);
    yvo_log_option_set_sync(2);
    EXPECT_EQ(yvo_log_option_is_sync(), 1);
    // Every framed call now drains the log; without a logger that is a no-op.
    open_handle handle;
    EXPECT_EQ(yvo_option_set_timeout(handle, 2000), yvo_e_ok);
    yvo_log_option_set_sync(0);
    EXPECT_EQ(yvo_log_option_is_sync(), 0);
}

} // namespace YVO_FILE_ID
