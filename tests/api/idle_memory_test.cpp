// What a handle keeps between its calls, read as a caller reads it: the
// report of yvo_option_client_get_memory_info counts the blocks of the
// library's byte buffers ("TBB total bytes"), the framing and reply buffers
// of its connections among them.

#include "connected_cluster.hpp"
#include "support/process_figures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;

std::uint64_t reported_figure(yvo_handle_t handle, std::string_view label)
{
    const char * content = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(yvo_option_client_get_memory_info(handle, &content, &length), yvo_e_ok);
    const std::string report{content, length};
    yvo_release(handle, content);
    const std::size_t at = report.find(label);
    EXPECT_NE(at, std::string::npos) << report;
    return at == std::string::npos ? 0 : std::strtoull(report.c_str() + at + label.size(), nullptr, 10);
}

constexpr std::string_view held_label = "TBB total bytes = ";
constexpr std::uint64_t large_value_bytes = std::uint64_t{24} << 20;

void store_blob(connected_cluster & c, const std::string & alias, std::string bytes)
{
    c.nodes.entries(c.owner_of(alias)).with_contents([&](auto & store) {
        auto & entry = store.entries[alias];
        entry.type = 0;
        entry.bytes = std::move(bytes);
    });
}

// The reply of a 24 MB read used to stay with its connection until the
// handle closed. It serves the next large read while calls come back to
// back, and goes back once the handle idles: the figure the report counts
// comes back near what it was before the read. Only the outcome is awaited
// (with a bound far above the handle's idle wait), never a duration.
TEST(idle_memory, a_large_read_leaves_an_idle_handle_as_small_as_before_it)
{
    connected_cluster c{1};
    store_blob(c, "small", "abc");
    store_blob(c, "large", std::string(large_value_bytes, 'x'));
    const void * content = nullptr;
    std::size_t size = 0;
    // The connection exists, with its usual buffers, before the figure.
    ASSERT_EQ(yvo_blob_get(c.handle, "small", &content, &size), yvo_e_ok);
    yvo_release(c.handle, content);
    const std::uint64_t before = reported_figure(c.handle, held_label);

    ASSERT_EQ(yvo_blob_get(c.handle, "large", &content, &size), yvo_e_ok);
    ASSERT_EQ(size, large_value_bytes);
    yvo_release(c.handle, content);

    // A quarter of the value still counted would be a reply buffer left
    // behind.
    const auto given_back = [&] {
        return reported_figure(c.handle, held_label) < before + large_value_bytes / 4;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds{60};
    while (!given_back() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
    EXPECT_TRUE(given_back()) << reported_figure(c.handle, held_label) << " bytes held, " << before
                              << " before the read";
}

// The reply was counted while it was read: the most held at once stays in
// the report after the blocks went back.
TEST(idle_memory, the_report_keeps_the_peak_of_the_held_blocks)
{
    connected_cluster c{1};
    store_blob(c, "large", std::string(large_value_bytes, 'y'));
    const void * content = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(yvo_blob_get(c.handle, "large", &content, &size), yvo_e_ok);
    yvo_release(c.handle, content);
    EXPECT_GE(reported_figure(c.handle, "TBB max requested bytes = "), large_value_bytes);
}

// A handle closed right after a large read, while another stays open and
// idle: the block of the read's reply, which the closed handle's connection
// kept for its next read, goes back to the system with the close. It used to
// stay in the scalable allocator's keep (it keeps blocks of 8 MB and more
// for the next of their size) until the open handle made calls of its own
// and idled after them, which an idle handle never does. The RSS is the
// figure: the allocator's keep is counted nowhere else.
TEST(idle_memory, closing_a_handle_gives_back_what_its_reads_left_while_another_stays_open)
{
    connected_cluster c{1};
    store_blob(c, "large", std::string(large_value_bytes, 'z'));
    yvo_handle_t reader = nullptr;
    ASSERT_EQ(yvo_open(&reader, yvo_p_tcp), yvo_e_ok);
    if (yvo_connect(reader, c.nodes.uri().c_str()) != yvo_e_ok) {
        yvo_close(reader);
        FAIL() << "cannot connect";
    }
    const void * content = nullptr;
    std::size_t size = 0;
    if (yvo_blob_get(reader, "large", &content, &size) != yvo_e_ok) {
        yvo_close(reader);
        FAIL() << "cannot read the value";
    }
    EXPECT_EQ(size, large_value_bytes);
    yvo_release(reader, content);
    const double before_close = yvo::test::resident_mb();
    // Closed at once: its own idle give-back, 2 s after its last exchange,
    // has not come.
    ASSERT_EQ(yvo_close(reader), yvo_e_ok);
    const double after_close = yvo::test::resident_mb();
    constexpr double value_mb = static_cast<double>(large_value_bytes) / (1024.0 * 1024.0);
    EXPECT_GE(before_close - after_close, value_mb / 2)
        << "RSS " << before_close << " MB before the close, " << after_close << " MB after it";
}

} // namespace YVO_FILE_ID
