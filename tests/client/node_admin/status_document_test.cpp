#include "client/handle/perf_tracker.hpp"
#include "client/node_admin/node_documents.hpp"
#include "client/node_admin/status_reply.hpp"
#include "errors/chord_error.hpp"
#include "errors/map_error.hpp"
#include "errors/serialization_error.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

using bytes_t = std::vector<std::uint8_t>;

bytes_t operator+(bytes_t left, const bytes_t & right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// A whole snapshot of 133 bytes, written by hand item by item.
const bytes_t memory_items = {0xAC, 0x02, 0x01, 0x00, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
const bytes_t cpu_items = {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x7F};
const bytes_t disk_items = {0x80, 0x01, 0x00};
const bytes_t endpoint_item = {0x80, 0x02, 0x01, 0xA8, 0xC0, 0x88, 0x13};
const bytes_t logged_users_item = {0x02, 0x03, 'b', 'o', 'b', 0x02, 'a', 'l'};
const bytes_t partitions_items = {0x02, 0x01, 0x40, 0x3F};
const bytes_t node_id_item = {0x01, 0, 0, 0, 0, 0, 0, 0, 0x02, 0,    0, 0, 0, 0, 0, 0,
                              0x03, 0, 0, 0, 0, 0, 0, 0, 0xBC, 0x0A, 0, 0, 0, 0, 0, 0};
const bytes_t system_items = {0x03, 'A', 'I', 'X', 0x08, 0x00};
// One nanosecond short of two seconds after 2008, then one second before it.
const bytes_t timestamp_item = {0x04, 0xFF, 0xA7, 0xD6, 0xB9, 0x07};
const bytes_t startup_item = {0x80, 0x80, 0x94, 0xEB, 0xDC, 0x03};
const bytes_t version_item = {0x06, '3', '.', '1', '4', '.', '3'};
const bytes_t build_date_item = {0x04, 0x00};
const bytes_t counter_items = {0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
const bytes_t users_item = {0x03, 0x04, 'r', 'o', 'o', 't', 0x02, 'a', 'l', 0x04, 'r', 'o', 'o', 't'};

bytes_t whole_snapshot()
{
    return memory_items + cpu_items + disk_items + endpoint_item + logged_users_item + partitions_items +
           node_id_item + system_items + timestamp_item + startup_item + version_item + build_date_item +
           counter_items + users_item;
}

const char * const whole_document =
    R"({"memory":{"vm":{"used":300,"total":1},"physmem":{"used":0,"total":18446744073709551615}},)"
    R"("cpu_times":{"idle":5,"system":-1,"user":127},"disk_usage":{"free":128,"total":0},)"
    R"("network":{"listening_endpoint":"192.168.1.2:5000","logged_users":["al","bob"],)"
    R"("partitions":{"count":258,"max_sessions":64,"available_sessions":63}},)"
    R"("node_id":"abc-3-2-1","operating_system":"AIX","hardware_concurrency":8,)"
    R"("timestamp":"2008-01-01T00:00:01Z","startup":"2007-12-31T23:59:59Z","engine_version":"3.14.3",)"
    R"("engine_build_date":"2008-01-01T00:00:00Z",)"
    R"("entries":{"resident":{"count":1,"size":2},"persisted":{"count":3,"size":4}},)"
    R"("overall":{"count":1,"successes":2,"failures":3,"pageins":4,"evictions":5,"in_bytes":6,"out_bytes":7,)"
    R"("slow_count":8},"users":["al","root"]})";

std::pair<boost::system::error_code, std::string> document_of(const bytes_t & content)
{
    return status_document_from_content(yvo::slice{content.data(), content.size()});
}

TEST(status_document, whole_snapshot_in_the_specified_order)
{
    const bytes_t content = whole_snapshot();
    ASSERT_EQ(content.size(), 133u);
    const auto [error, text] = document_of(content);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(text, whole_document);

    // Bytes after the last member are ignored.
    EXPECT_EQ(document_of(content + bytes_t{0xEE, 0xFF}).second, whole_document);
}

TEST(status_document, every_cut_of_the_snapshot_is_truncated_input)
{
    const bytes_t content = whole_snapshot();
    for (std::size_t size = 0; size < content.size(); ++size) {
        const bytes_t cut(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(size));
        const auto [error, text] = document_of(cut);
        EXPECT_EQ(error, serialization::error::truncated_input) << size;
        EXPECT_TRUE(text.empty());
    }
}

// Damaged bytes anywhere decode to an error or a document, never to a crash
// or a read past the input (the sanitizers watch).
TEST(status_document, damaged_bytes_anywhere)
{
    const bytes_t content = whole_snapshot();
    for (std::size_t position = 0; position < content.size(); ++position) {
        for (const std::uint8_t damage : {0x00, 0x04, 0x7F, 0x80, 0xFF}) {
            bytes_t damaged = content;
            damaged[position] = damage;
            const auto [error, text] = document_of(damaged);
            EXPECT_EQ(error.failed(), text.empty()) << position;
        }
    }
}

TEST(status_document, malformed_items)
{
    struct malformed_case
    {
        const char * what;
        bytes_t content;
        serialization::error error;
    };
    const bytes_t before_endpoint = memory_items + cpu_items + disk_items;
    const bytes_t before_timestamp =
        before_endpoint + endpoint_item + logged_users_item + partitions_items + node_id_item + system_items;
    const malformed_case cases[] = {
        {"endpoint tag", before_endpoint + bytes_t{0x05, 1, 2, 3, 4, 5, 6},
         serialization::error::unexpected_byte},
        {"short ipv6 address", before_endpoint + bytes_t{0x04, 1, 2, 3},
         serialization::error::truncated_input},
        {"set count above ten per byte", before_endpoint + endpoint_item + bytes_t{0x0B, 0x00},
         serialization::error::truncated_input},
        {"string longer than the input", before_endpoint + endpoint_item + bytes_t{0x01, 0x05, 'a'},
         serialization::error::truncated_input},
        {"instant tag", before_timestamp + bytes_t{0x05, 0x00}, serialization::error::unexpected_byte},
        {"eleven-byte number", bytes_t{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00},
         serialization::error::truncated_input},
    };
    for (const auto & [what, content, expected] : cases) {
        EXPECT_EQ(document_of(content).first, expected) << what;
    }
}

TEST(status_document, ipv6_endpoint_and_repeated_users)
{
    statistics::statistics_snapshot snapshot;
    snapshot.network.listening_endpoint = {boost::asio::ip::make_address("2001:db8::7"), 24103};
    snapshot.users = {"zed", "al"};
    snapshot.timestamp = statistics::wire_instant::from_unix_seconds(1'706'704'496);
    const bytes_t content = encode_status_snapshot(snapshot);
    const auto [error, text] = document_of(content);
    ASSERT_FALSE(error);
    EXPECT_NE(text.find(R"("listening_endpoint":"[2001:db8::7]:24103")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("timestamp":"2024-01-31T12:34:56Z")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("users":["al","zed"])"), std::string::npos) << text;

    statistics::statistics_snapshot decoded;
    ASSERT_FALSE(decode_status_snapshot(yvo::slice{content.data(), content.size()}, decoded));
    EXPECT_EQ(status_document(decoded), text);
}

// Offsets of the whole 64-bit range on either side of 2008 stay exact: they
// are never folded into 64 bits of nanoseconds since 1970.
TEST(status_document, instants_are_computed_wide)
{
    const statistics::wire_instant latest{false, UINT64_MAX};
    const statistics::wire_instant earliest{true, UINT64_MAX};
    EXPECT_EQ(latest.unix_seconds(), 1'199'145'600 + 18'446'744'073);
    EXPECT_EQ(earliest.unix_seconds(), 1'199'145'600 - 18'446'744'074);
    statistics::statistics_snapshot snapshot;
    snapshot.startup = latest;
    snapshot.engine_build_date = earliest;
    const std::string text = status_document(snapshot);
    EXPECT_NE(text.find(R"("startup":"2592-07-20T23:34:33Z")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("engine_build_date":"1423-06-13T00:25:26Z")"), std::string::npos) << text;

    EXPECT_EQ(statistics::wire_instant::from_unix_nanoseconds(1'199'145'601'500'000'000),
              (statistics::wire_instant{false, 1'500'000'000}));
    EXPECT_EQ(statistics::wire_instant::from_unix_seconds(0),
              (statistics::wire_instant{true, 1'199'145'600'000'000'000}));
}

struct status_treatment_fixture
{
    perf_tracker tracker;
    reply_header header;
    objects_tracker objects;
    const char * text = nullptr;
    std::size_t length = 99;

    error_detail treat(const protocol::result & result)
    {
        return node_treat_json_get_reply<statistics::statistics_snapshot, perf_tracker>{
            tracker, header, objects, &text, &length}(result);
    }
};

TEST(status_reply, hands_the_document_out_owned_by_the_tracker)
{
    const bytes_t content = whole_snapshot();
    protocol::result result;
    result.content = boost::asio::const_buffer{content.data(), content.size()};
    result.value = 17;
    result.profile_name = "status";
    result.measurements.push_back({1, 2});
    status_treatment_fixture f;
    f.tracker.set_enabled(true);
    const error_detail outcome = f.treat(result);
    EXPECT_FALSE(outcome.code);
    EXPECT_EQ(outcome.error, yvo_e_ok);
    ASSERT_NE(f.text, nullptr);
    EXPECT_EQ(std::string(f.text, f.length), whole_document);
    EXPECT_EQ(f.text[f.length], '\0');
    EXPECT_EQ(f.header.value, 17u);
    EXPECT_EQ(f.tracker.profiles().size(), 1u);
    ASSERT_EQ(f.objects.tracked_pointers_count(), 1u);
    std::string report;
    for (const std::string & line : f.objects.leak_report())
        report += line + "\n";
    EXPECT_NE(report.find("JSON status"), std::string::npos) << report;
    f.objects.release(f.text);
    EXPECT_TRUE(f.objects.empty());
}

TEST(status_reply, failures_leave_the_outputs_alone)
{
    // A node's failure wins over its content, and its measurements are still kept.
    const bytes_t content = whole_snapshot();
    protocol::result failed;
    failed.error = chord::make_error_code(chord::error::unstable_ring);
    failed.content = boost::asio::const_buffer{content.data(), content.size()};
    failed.profile_name = "status";
    failed.measurements.push_back({1, 2});
    status_treatment_fixture f;
    f.tracker.set_enabled(true);
    const error_detail remote = f.treat(failed);
    EXPECT_EQ(remote.code, failed.error);
    EXPECT_EQ(remote.error, map_error(failed.error, yvo_e_origin_system_remote));
    EXPECT_EQ(f.tracker.profiles().size(), 1u);

    protocol::result empty;
    const error_detail local = f.treat(empty);
    EXPECT_EQ(local.code, serialization::error::truncated_input);
    EXPECT_EQ(local.error, map_error(local.code, yvo_e_origin_system_local));

    EXPECT_EQ(f.text, nullptr);
    EXPECT_EQ(f.length, 99u);
    EXPECT_TRUE(f.objects.empty());
}

// An instant outside the years a four-digit text can show is refused as an invalid reply.
TEST(status_document, refused_instants_map_to_an_invalid_reply)
{
    const auto error = chord::make_error_code(chord::error::unexpected_reply);
    EXPECT_EQ(map_error(error, yvo_e_origin_system_local), yvo_e_invalid_reply);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
