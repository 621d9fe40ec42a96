#include "api/live_handle.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/node_admin/config/network.hpp"
#include "language/parse/find_request.hpp"

#include "api_test_support.hpp"

#include <cstring>
#include <string>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;

TEST(yvo_open, checks_its_output_and_protocol)
{
    EXPECT_EQ(yvo_open(nullptr, yvo_p_tcp), yvo_e_invalid_argument);
    yvo_handle_t handle = reinterpret_cast<yvo_handle_t>(0x1);
    EXPECT_EQ(yvo_open(&handle, static_cast<yvo_protocol_t>(1)), yvo_e_invalid_protocol);
    EXPECT_EQ(handle, nullptr);
}

TEST(yvo_open, a_new_handle_has_the_defaults)
{
    yvo_handle_t handle = yvo_open_tcp();
    ASSERT_NE(handle, nullptr);
    int wait = -1;
    EXPECT_EQ(yvo_option_get_transaction_max_wait(handle, &wait), yvo_e_ok);
    EXPECT_EQ(wait, 360000);
    EXPECT_EQ(yvo_option_get_stabilization_max_wait(handle, &wait), yvo_e_ok);
    EXPECT_EQ(wait, 0);
    int timeout = 0;
    EXPECT_EQ(yvo_option_get_timeout(handle, &timeout), yvo_e_ok);
    EXPECT_EQ(timeout, 300000);
    // A new handle sends no user properties until they are enabled.
    EXPECT_FALSE(yvo::api::live_client(handle)->properties().enabled());
    EXPECT_EQ(last_error(handle), std::make_pair(yvo_e_ok, std::string{}));
    EXPECT_EQ(yvo_close(handle), yvo_e_ok);
}

TEST(yvo_close, refuses_what_is_not_a_handle)
{
    EXPECT_EQ(yvo_close(nullptr), yvo_e_invalid_handle);
    std::uint32_t not_a_handle[2] = {0xDEADBEEFu, 0};
    EXPECT_EQ(yvo_close(reinterpret_cast<yvo_handle_t>(not_a_handle)), yvo_e_invalid_handle);
}

TEST(yvo_close, frees_what_the_caller_did_not_release)
{
    yvo_handle_t handle = yvo_open_tcp();
    const void * buffer = nullptr;
    ASSERT_EQ(yvo_alloc_buffer(handle, 64, &buffer), yvo_e_ok);
    const yvo_string_t * message = nullptr;
    ASSERT_EQ(yvo_get_last_error(handle, nullptr, &message), yvo_e_ok);
    // The sanitizer reports a leak if closing forgets either.
    EXPECT_EQ(yvo_close(handle), yvo_e_ok);
}

TEST(yvo_version, is_the_release)
{
    EXPECT_STREQ(yvo_version(), "3.14.3");
}

TEST(yvo_build, is_the_source_revision_then_the_build_date)
{
    const std::string build = yvo_build();
    ASSERT_EQ(build.size(), 40u + 1u + 25u) << build;
    EXPECT_EQ(build.find_first_not_of("0123456789abcdef"), 40u) << build;
    EXPECT_EQ(build.substr(40), " 2026-09-08 13:45:12 +0200");
    EXPECT_EQ(yvo_build(), yvo_build()) << "one constant text";
}

TEST(yvo_connect, checks_the_uri)
{
    open_handle handle;
    EXPECT_EQ(yvo_connect(nullptr, "yvo://127.0.0.1:2836"), yvo_e_invalid_handle);
    EXPECT_EQ(yvo_connect(handle, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(handle),
              std::make_pair(yvo_e_invalid_argument, std::string{"at yvo_connect: Got NULL uri"}));

    // A refused URI is an input error with the local origin; the message
    // says why (error_messages_test.cpp has one line per reason).
    const yvo_error_t refused = yvo_connect(handle, "qdb://127.0.0.1:2836");
    EXPECT_EQ(refused, yvo_e_invalid_argument);
    EXPECT_EQ(last_error(handle).second,
              "at yvo_connect: Got invalid uri \"qdb://127.0.0.1:2836\": it does not begin with \"yvo://\"");

    // Without a node to answer, the connection fails as a connection error.
    const yvo_error_t unreachable = yvo_connect(handle, "yvo://127.0.0.1:1");
    EXPECT_EQ(unreachable & 0xF0000000u, yvo_e_origin_connection) << std::hex << unreachable;

    // The next successful call clears the record.
    EXPECT_EQ(yvo_option_set_timeout(handle, 2000), yvo_e_ok);
    EXPECT_EQ(last_error(handle), std::make_pair(yvo_e_ok, std::string{}));
}

TEST(buffers, allocate_copy_and_release)
{
    open_handle handle;
    const void * buffer = reinterpret_cast<const void *>(0x1);
    EXPECT_EQ(yvo_alloc_buffer(handle, 0, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(handle).second,
              "at yvo_alloc_buffer: " + std::string{yvo_error(yvo_e_invalid_argument)});
    EXPECT_EQ(yvo_alloc_buffer(handle, 16, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(handle).second, "at yvo_alloc_buffer: Got NULL destination buffer output parameter");

    EXPECT_EQ(yvo_copy_alloc_buffer(handle, nullptr, 3, &buffer), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(handle).second, "at yvo_copy_alloc_buffer: Got NULL source buffer with size > 0");
    EXPECT_EQ(yvo_copy_alloc_buffer(handle, "abc", 3, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(handle).second,
              "at yvo_copy_alloc_buffer: Got NULL destination buffer output parameter");

    ASSERT_EQ(yvo_copy_alloc_buffer(handle, "abc", 3, &buffer), yvo_e_ok);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
    auto & objects = yvo::api::live_client(handle.get())->objects();
    EXPECT_EQ(objects.tracked_pointers_count(), 1u);
    yvo_release(handle, buffer);
    yvo_release(handle, buffer);
    EXPECT_EQ(objects.tracked_pointers_count(), 0u);

    int never_handed_out = 0;
    yvo_release(handle, &never_handed_out);
    yvo_release(handle, nullptr);
    yvo_release(nullptr, buffer);
}

TEST(yvo_get_last_error, outputs_are_optional_and_checked)
{
    EXPECT_EQ(yvo_get_last_error(nullptr, nullptr, nullptr), yvo_e_ok);
    yvo_error_t code = 0;
    EXPECT_EQ(yvo_get_last_error(nullptr, &code, nullptr), yvo_e_invalid_handle);

    open_handle handle;
    yvo_option_set_timeout(handle, 10);
    EXPECT_EQ(yvo_get_last_error(handle, &code, nullptr), yvo_e_ok);
    EXPECT_EQ(code, yvo_e_invalid_argument);
    const yvo_string_t * message = nullptr;
    EXPECT_EQ(yvo_get_last_error(handle, nullptr, &message), yvo_e_ok);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->data[message->length], '\0');
    // Reading does not change it.
    EXPECT_EQ(last_error(handle).first, yvo_e_invalid_argument);
    yvo_release(handle, message);
}

TEST(startup_statics, keywords_and_default_endpoints)
{
    const auto names = yvo::query::find_request::entry_type::names();
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names[0].first, "BLOB");
    EXPECT_EQ(names[4], (std::pair<std::string_view, yvo::kernel::entry_type>{
                            "INT64", yvo::kernel::entry_type::integer}));
    EXPECT_EQ(names[11].second, yvo::kernel::entry_type::ts);
    EXPECT_EQ(yvo::config::network::default_endpoint().port(), 24103);
    EXPECT_EQ(yvo::config::network::default_firehose_endpoint().port(), 25103);
    EXPECT_TRUE(yvo::config::network::default_endpoint().address().is_loopback());
}

} // namespace YVO_FILE_ID
