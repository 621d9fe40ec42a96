#include "client/requests/batch_results.hpp"
#include "errors/map_error.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

struct results
{
    perf_tracker tracker;
    objects_tracker objects;
    std::vector<yvo_operation_t> ops;
    std::vector<chord::chord_carrier_reply> replies;
    std::string bytes;

    yvo_operation_t & add(yvo_operation_type_t type)
    {
        yvo_operation_t op{};
        op.type = type;
        op.error = yvo_e_skipped;
        ops.push_back(op);
        return ops.back();
    }

    chord::chord_carrier_reply & reply(std::uint64_t id, yvo_error_t status = yvo_e_ok,
                                       std::string content = {}, std::uint64_t value = 0)
    {
        chord::chord_carrier_reply r;
        r.request_id = id;
        r.result.error = map_error(status);
        r.result.value = value;
        const std::size_t offset = bytes.size();
        bytes += content;
        r.result.content = boost::asio::const_buffer{reinterpret_cast<const void *>(offset), content.size()};
        replies.push_back(r);
        return replies.back();
    }

    boost::system::error_code run()
    {
        // The contents view one shared buffer, as a received message would.
        auto buffer = std::make_shared<yvo::buffer>(slice{std::string_view{bytes}});
        for (auto & r : replies) {
            const auto offset = reinterpret_cast<std::uintptr_t>(r.result.content.data());
            r.result.content = boost::asio::const_buffer{buffer->data() + offset, r.result.content.size()};
        }
        return update_results(tracker, objects, ops, replies, buffer);
    }
};

TEST(batch_results, contents_and_their_statuses)
{
    results batch;
    batch.add(yvo_op_blob_get);
    batch.add(yvo_op_blob_compare_and_swap);
    batch.reply(0);
    batch.reply(1, yvo_e_unmatched_content, "old");
    ASSERT_FALSE(batch.run());
    EXPECT_EQ(batch.ops[0].blob_get.content, nullptr);
    EXPECT_EQ(batch.ops[0].blob_get.content_size, 0u);
    EXPECT_EQ(batch.ops[0].error, yvo_e_ok);
    EXPECT_EQ(batch.ops[1].error, yvo_e_unmatched_content);
    ASSERT_EQ(batch.ops[1].blob_cas.old_content_size, 3u);
    EXPECT_EQ(std::memcmp(batch.ops[1].blob_cas.old_content, "old", 3), 0);
    batch.objects.release(batch.ops.data());
    EXPECT_TRUE(batch.objects.empty());
}

TEST(batch_results, values_flags_and_any_values)
{
    results batch;
    batch.add(yvo_op_int_update);
    batch.add(yvo_op_double_get);
    batch.add(yvo_op_get_entry);
    batch.add(yvo_op_int_add);
    const std::uint64_t nan_bits = 0x7FF8000000000123u;
    batch.reply(0, yvo_e_ok, {}, 1);
    batch.reply(1, yvo_e_ok, {}, nan_bits);
    std::string any_double(1, '\x03');
    const double value = -0.0;
    any_double.append(reinterpret_cast<const char *>(&value), 8);
    batch.reply(2, yvo_e_ok, any_double);
    batch.reply(3, yvo_e_alias_not_found);
    batch.ops[3].int_add.result = 77;
    ASSERT_FALSE(batch.run());
    EXPECT_EQ(batch.ops[0].error, yvo_e_ok_created);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(batch.ops[1].double_get.value), nan_bits);
    EXPECT_EQ(batch.ops[2].get_entry.entry_type, static_cast<yvo_entry_type_t>(10));
    EXPECT_TRUE(std::signbit(batch.ops[2].get_entry.double_value));
    EXPECT_EQ(batch.ops[2].get_entry.content, nullptr);
    EXPECT_EQ(batch.ops[3].error, yvo_e_alias_not_found);
    EXPECT_EQ(batch.ops[3].int_add.result, 77);
}

TEST(batch_results, a_reply_outside_the_span_stops_the_node)
{
    results batch;
    for (int i = 0; i < 5; ++i)
        batch.add(yvo_op_int_put);
    batch.reply(5);
    batch.reply(0);
    EXPECT_EQ(batch.run(), boost::system::error_code(EINVAL, boost::system::generic_category()));
    EXPECT_EQ(batch.ops[0].error, yvo_e_skipped);
}

TEST(batch_results, missing_or_short_contents_are_invalid_replies)
{
    results batch;
    batch.add(yvo_op_timestamp_get);
    batch.add(yvo_op_get_entry_type);
    batch.add(yvo_op_detach_tag);
    batch.reply(0, yvo_e_ok, std::string(1, '\x85'));
    batch.reply(1);
    batch.reply(2, yvo_e_ok, std::string("\x00\x80", 2));
    ASSERT_FALSE(batch.run());
    EXPECT_EQ(batch.ops[0].error, yvo_e_invalid_reply);
    EXPECT_EQ(batch.ops[0].timestamp_get.value.tv_sec, 0);
    EXPECT_EQ(batch.ops[1].error, yvo_e_invalid_reply);
    EXPECT_EQ(batch.ops[2].error, yvo_e_ok);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
