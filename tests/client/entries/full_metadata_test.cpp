#include "client/entries/full_metadata.hpp"
#include "client/entries/metadata.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/handle/user_properties.hpp"
#include "client/requests/node_exchange.hpp"
#include "errors/serialization_error.hpp"

#include "client/support/fake_cluster.hpp"
#include "client/support/simulated_ring_handle.hpp"
#include "support/lying_zstd.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using test_support::scripted_requests;
using test_support::simulated_ring;
using bytes = std::vector<std::uint8_t>;

struct quiet_tracker
{
    std::size_t appended = 0;

    bool enabled() const noexcept { return true; }
    void append(std::string_view, std::span<const perf::measurement>) { ++appended; }
};

// The handle as the full-entry fetch sees it: a simulated ring whose carrier
// requests are answered with `answer`.
struct fake_handle : test_support::simulated_ring_handle
{
    quiet_tracker tracker;
    bool live = true;
    bool empty_ring = false;
    bool seeds = true;
    std::size_t drops = 0;
    std::function<void(chord::chord_message &)> answer;
    std::vector<bytes> sent_payloads;

    fake_handle()
    {
        requests.answer = [this](const auto & endpoint, const auto & request, auto & reply) {
            if (const auto * carried = std::get_if<chord::chord_carrier_request>(&request)) {
                sent_payloads.emplace_back(carried->payload.data,
                                           carried->payload.data + carried->payload.size);
                answer(reply);
                // A node sends the request's id back.
                if (auto * replied = std::get_if<chord::chord_carrier_reply>(&reply))
                    replied->request_id = carried->request_id;
                return operation_result{};
            }
            return cluster(endpoint, request, reply);
        };
    }

    bool valid() const noexcept { return live; }
    bool ring_empty() const noexcept { return empty_ring; }
    bool has_seed_endpoints() const noexcept { return seeds; }
    yvo_error_t connect_to_seeds() { return yvo_e_ok; }
    void drop_connections() { ++drops; }
    quiet_tracker & perf() { return tracker; }

    // Carrier requests are answered with a good status and `payload`.
    void reply_with(const bytes & payload, boost::system::error_code status = {})
    {
        answer = [&payload, status, this](chord::chord_message & reply) {
            chord::chord_carrier_reply carried;
            carried.node = cluster.nodes[0];
            carried.result.error = status;
            carried.result.content = boost::asio::buffer(payload);
            carried.result.profile_name = "get_versions";
            carried.result.measurements.push_back({1, 2});
            reply = carried;
        };
    }
};

bytes package(std::initializer_list<std::uint8_t> after_identifier)
{
    bytes out(32, 0x11);
    out.insert(out.end(), after_identifier);
    return out;
}

// Empty content, no versions, trailing value 7, empty access list, sixteen
// empty maps, then two bytes that nobody reads.
bytes minimal_package()
{
    bytes out = package({0x00, 0x00, 0x07, 0x00});
    out.insert(out.end(), 16, 0x00);
    out.insert(out.end(), {0xEE, 0xEE});
    return out;
}

kernel::entry untouched()
{
    kernel::entry entry;
    entry.trailing_value = 42;
    return entry;
}

const auto entry_alias = make_alias("a");

TEST(full_metadata, refused_before_anything_is_sent)
{
    struct row
    {
        bool live, empty_ring, seeds;
        yvo_error_t expected;
    };
    for (const auto & [live, empty_ring, seeds, expected] :
         {row{false, false, true, yvo_e_invalid_handle}, row{true, true, false, yvo_e_not_connected}}) {
        fake_handle handle;
        handle.live = live;
        handle.empty_ring = empty_ring;
        handle.seeds = seeds;
        auto result = untouched();
        EXPECT_EQ(get_full_metadata(handle, entry_alias, result), expected);
        EXPECT_TRUE(handle.requests.log.empty());
        EXPECT_EQ(result.trailing_value, 42u);
    }
}

TEST(full_metadata, minimal_package_gives_the_entry_part)
{
    fake_handle handle;
    const bytes payload = minimal_package();
    handle.reply_with(payload);
    auto result = untouched();
    ASSERT_EQ(get_full_metadata(handle, entry_alias, result), yvo_e_ok);
    EXPECT_EQ(result.trailing_value, 7u);
    EXPECT_EQ(result.id.w0, 0x1111111111111111u);
    EXPECT_TRUE(result.content.empty());
    EXPECT_TRUE(result.versions.empty());
    EXPECT_EQ(handle.tracker.appended, 1u);
    ASSERT_EQ(handle.sent_payloads.size(), 1u);
    EXPECT_EQ(handle.sent_payloads[0], (bytes{0x07, 0x00, 0x00, 0x02, 'a', 0x00, 0x00}));
}

TEST(full_metadata, empty_payload_is_an_invalid_reply)
{
    fake_handle handle;
    const bytes payload;
    handle.reply_with(payload);
    auto result = untouched();
    EXPECT_EQ(get_full_metadata(handle, entry_alias, result), yvo_e_invalid_reply);
    EXPECT_EQ(result.trailing_value, 42u);
}

TEST(full_metadata, damaged_packages_fail_locally)
{
    const yvo_error_t truncated =
        map_error(make_error_code(serialization::error::truncated_input), yvo_e_origin_system_local);
    // Ends inside the version list; then a version count beyond the bytes.
    for (const bytes & payload : {package({0x00, 0x01, 0x0A}), package({0x00, 0x28, 0x00, 0x00})}) {
        fake_handle handle;
        handle.reply_with(payload);
        auto result = untouched();
        EXPECT_EQ(get_full_metadata(handle, entry_alias, result), truncated);
        EXPECT_EQ(result.trailing_value, 42u);
    }
}

// A stored column whose zstd frame declares 128 MiB while holding one empty
// block, under counts of 2^31 and of 128 MiB of elements: the fetch fails
// locally and leaves the caller's entry alone (the allocation it makes is
// measured where the package is decoded).
TEST(full_metadata, a_lying_compressed_column_fails_locally)
{
    const yvo_error_t truncated =
        map_error(make_error_code(serialization::error::truncated_input), yvo_e_origin_system_local);
    for (const std::uint64_t count : {std::uint64_t{1} << 31, std::uint64_t{16} << 20}) {
        SCOPED_TRACE(count);
        fake_handle handle;
        const bytes payload = yvo::test::package_with_lying_column(count);
        handle.reply_with(payload);
        auto result = untouched();
        EXPECT_EQ(get_full_metadata(handle, entry_alias, result), truncated);
        EXPECT_EQ(result.trailing_value, 42u);
    }
}

TEST(full_metadata, failing_status_is_remote)
{
    fake_handle handle;
    const bytes payload;
    const auto status = make_error_code(serialization::error::unsupported);
    handle.reply_with(payload, status);
    auto result = untouched();
    EXPECT_EQ(get_full_metadata(handle, entry_alias, result), map_error(status, yvo_e_origin_system_remote));
    EXPECT_EQ(result.trailing_value, 42u);
}

TEST(full_metadata, unexpected_reply_drops_the_connections)
{
    fake_handle handle;
    handle.answer = [](chord::chord_message & reply) { reply = protocol::result{}; };
    auto result = untouched();
    chord::chord_message expected_reply{protocol::result{}};
    EXPECT_EQ(get_full_metadata(handle, entry_alias, result),
              analyze_unexpected_chord_reply(expected_reply).error);
    EXPECT_EQ(handle.drops, 1u);
    EXPECT_EQ(result.trailing_value, 42u);
}

TEST(full_metadata, a_handle_never_connected_is_not_connected)
{
    node_client_base handle{1000, 0, 1 << 20, 1 << 20, 0, 1000};
    auto result = untouched();
    EXPECT_EQ(get_full_metadata(handle, entry_alias, result), yvo_e_not_connected);
    EXPECT_EQ(result.trailing_value, 42u);
}

// The single-entry description shares the road of the full fetch.
TEST(metadata_requests, refused_before_anything_is_sent_and_payload_bytes)
{
    fake_handle handle;
    handle.live = false;
    kernel::entry_metadata result;
    result.size = 42;
    EXPECT_EQ(get_metadata(handle, compute_alias_id("abc"), boost::asio::const_buffer{"abc", 4}, result),
              yvo_e_invalid_handle);
    EXPECT_TRUE(handle.requests.log.empty());
    EXPECT_EQ(result.size, 42u);

    fake_handle live;
    const bytes empty;
    live.reply_with(empty);
    EXPECT_EQ(get_metadata(live, compute_alias_id("abc"), boost::asio::const_buffer{"abc", 4}, result),
              yvo_e_invalid_reply);
    EXPECT_EQ(result.size, 42u);
    ASSERT_EQ(live.sent_payloads.size(), 1u);
    EXPECT_EQ(live.sent_payloads[0], (bytes{0x02, 0x00, 0x00, 0x04, 'a', 'b', 'c', 0x00}));
}

} // namespace YVO_FILE_ID
