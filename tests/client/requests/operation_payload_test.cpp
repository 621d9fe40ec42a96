#include "client/requests/batch_queuing.hpp"
#include "client/requests/operation_payload.hpp"
#include "client/ring/ring_map.hpp"
#include "client/support/fake_cluster.hpp"
#include "errors/chord_error.hpp"
#include "records/entries/tag_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

std::vector<std::uint8_t> bytes_of(const protocol::opaque_payload & payload)
{
    return {payload.data, payload.data + payload.size};
}

yvo_operation_t operation(yvo_operation_type_t type, const char * alias)
{
    yvo_operation_t op{};
    op.type = type;
    op.alias = alias;
    return op;
}

struct made
{
    boost::system::error_code error;
    protocol::opaque_payload payload;
};

made make(batch_token & token, yvo_operation_t & op)
{
    made result;
    result.error = make_opaque_payload(op, token, get_alias(op), result.payload);
    return result;
}

TEST(operation_payload, byte_layouts_of_the_reads_and_removals)
{
    struct row
    {
        yvo_operation_type_t type;
        std::uint64_t kind;
        std::vector<std::uint8_t> bytes;
    };
    const row rows[] = {
        {yvo_op_get_entry, 6, {0x01, 0x00, 0x00, 0x02, 0x78, 0x00, 0x00, 0x00, 0xFF}},
        {yvo_op_int_get, 6, {0x01, 0x00, 0x00, 0x02, 0x78, 0x00, 0x00, 0x00, 0x01}},
        {yvo_op_blob_remove, 1, {0x0C, 0x00, 0x00, 0x02, 0x78, 0x00, 0x00}},
        {yvo_op_string_remove, 1, {0x0C, 0x00, 0x00, 0x02, 0x78, 0x00, 0x0C}},
        {yvo_op_get_entry_type, 2, {0x02, 0x00, 0x00, 0x02, 0x78, 0x00}},
        {yvo_op_trim, 1, {0xB8, 0x00, 0x00, 0x02, 0x78, 0x00}},
    };
    for (const auto & r : rows) {
        batch_token token;
        auto op = operation(r.type, "x");
        const auto result = make(token, op);
        ASSERT_FALSE(result.error) << r.type;
        EXPECT_EQ(result.payload.kind, r.kind) << r.type;
        EXPECT_EQ(bytes_of(result.payload), r.bytes) << r.type;
        EXPECT_EQ(token.buffers.size(), 1u);
    }
}

TEST(operation_payload, an_add_carries_the_keep_expiry)
{
    batch_token token;
    auto op = operation(yvo_op_int_add, "x");
    op.int_add.addend = 1;
    const auto bytes = bytes_of(make(token, op).payload);
    const std::vector<std::uint8_t> expected = {0x48, 0x00, 0x00, 0x02, 0x78, 0x00, 1,    0,    0,
                                                0,    0,    0,    0,    0,    0x00, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    EXPECT_EQ(bytes, expected);
}

TEST(operation_payload, refusals_write_the_operation_and_leave_nothing)
{
    const std::string longest(max_alias_length, 'a');
    const std::string too_long(max_alias_length + 1, 'a');
    const char content[] = "c";
    struct row
    {
        yvo_operation_t op;
        yvo_error_t expected;
    };
    auto put = operation(yvo_op_blob_put, "x");
    put.blob_put.content = content;
    auto empty_put = put;
    empty_put.blob_put.content_size = 0;
    put.blob_put.content_size = 1;
    auto cas = operation(yvo_op_blob_compare_and_swap, "x");
    cas.blob_cas.new_content = content;
    cas.blob_cas.new_content_size = 1;
    auto reserved_put = put;
    reserved_put.alias = "..x";
    auto long_put = put;
    long_put.alias = too_long.c_str();
    auto longest_put = put;
    longest_put.alias = longest.c_str();
    auto unknown = operation(static_cast<yvo_operation_type_t>(38), "x");
    auto unknown_reserved = operation(static_cast<yvo_operation_type_t>(38), "..x");
    auto not_a_kind = operation(static_cast<yvo_operation_type_t>(3), "x");
    const row rows[] = {
        {put, yvo_e_ok},
        {empty_put, yvo_e_invalid_argument},
        {cas, yvo_e_ok},
        {reserved_put, yvo_e_reserved_alias},
        {long_put, yvo_e_alias_too_long},
        {longest_put, yvo_e_ok},
        {operation(yvo_op_get_entry_type, "..x"), yvo_e_ok},
        {unknown, yvo_e_invalid_argument},
        {unknown_reserved, yvo_e_invalid_argument},
        {not_a_kind, yvo_e_invalid_argument},
        {operation(yvo_op_int_get, ""), yvo_e_invalid_argument},
        {operation(yvo_op_int_get, nullptr), yvo_e_invalid_argument},
    };
    int line = 0;
    for (auto r : rows) {
        batch_token token;
        r.op.error = yvo_e_skipped;
        const auto result = make(token, r.op);
        EXPECT_EQ(r.op.error, r.expected == yvo_e_ok ? yvo_e_skipped : r.expected) << line;
        EXPECT_EQ(result.error.failed(), r.expected != yvo_e_ok) << line;
        if (r.expected != yvo_e_ok) {
            EXPECT_EQ(result.payload.size, 0u) << line;
            EXPECT_TRUE(token.buffers.empty()) << line;
        }
        ++line;
    }
}

TEST(operation_payload, tags_are_checked)
{
    const std::string longest(max_alias_length, 't');
    const std::string too_long(max_alias_length + 1, 't');
    struct row
    {
        const char * tag;
        yvo_error_t expected;
    };
    const row rows[] = {{"t", yvo_e_skipped},
                        {longest.c_str(), yvo_e_skipped},
                        {too_long.c_str(), yvo_e_invalid_argument},
                        {"", yvo_e_invalid_argument},
                        {"..t", yvo_e_reserved_alias}};
    for (const auto & r : rows) {
        batch_token token;
        auto op = operation(yvo_op_attach_tag, "x");
        op.attach_tag.tag = r.tag;
        op.error = yvo_e_skipped;
        (void)make(token, op);
        EXPECT_EQ(op.error, r.expected) << std::string{r.tag}.size();
    }
}

TEST(operation_payload, names_of_derived_entries)
{
    auto has = operation(yvo_op_has_tag, "e");
    has.has_tag.tag = "t";
    EXPECT_EQ(get_alias(has).name, "..tag.'t'.'e'.tag");
    EXPECT_EQ(get_alias(operation(yvo_op_remove_tag_links, "e")).name, ".'e'.tag");
    auto root = operation(yvo_op_insert_tag_root, "ignored");
    root.insert_tag_root.tag = "t";
    EXPECT_EQ(get_alias(root).name, "t");
    EXPECT_EQ(get_alias(operation(yvo_op_int_get, "e")).id, compute_alias_id("e"));
}

TEST(operation_payload, expiry_conversion)
{
    EXPECT_EQ(absolute_time64_to_timestamp(0), (yvo::timespec{0, 0}));
    EXPECT_EQ(absolute_time64_to_timestamp(-1), (yvo::timespec{0, -1}));
    EXPECT_EQ(absolute_time64_to_timestamp(1999), (yvo::timespec{1, 999'000'000}));
    EXPECT_EQ(absolute_time64_to_timestamp(-1500), (yvo::timespec{-1, -500'000'000}));
}

// A token over a ring of `count` evenly spaced nodes.
batch_token ring_token(std::size_t count)
{
    test_support::simulated_ring model{count};
    batch_token token;
    for (std::size_t i = 0; i < count; ++i)
        token.transaction.ring.arcs.push_back(model.arc_of(i));
    return token;
}

std::size_t queued(const batch_token & token)
{
    std::size_t total = 0;
    for (const auto & [node, group] : token.groups)
        total += group.size();
    return total;
}

TEST(batch_queuing, typed_removal_cannot_run_grouped)
{
    auto token = ring_token(3);
    std::vector<yvo_operation_t> ops = {operation(yvo_op_int_get, "a"), operation(yvo_op_int_remove, "b"),
                                        operation(yvo_op_int_get, "c")};
    const auto error =
        queue_operations_grouped(ops, chord::carrier_type::operation_batch, token, on_error_behaviour::skip);
    EXPECT_EQ(error, make_error_code(chord::error::not_implemented));
    EXPECT_EQ(ops[1].error, yvo_e_not_implemented);
    EXPECT_EQ(queued(token), 1u);
}

TEST(batch_queuing, skip_leaves_refused_operations_out)
{
    auto token = ring_token(1);
    std::vector<yvo_operation_t> ops = {operation(yvo_op_blob_put, "a"), operation(yvo_op_int_get, "b")};
    ASSERT_FALSE(
        queue_operations_grouped(ops, chord::carrier_type::operation_batch, token, on_error_behaviour::skip));
    EXPECT_EQ(ops[0].error, yvo_e_invalid_argument);
    ASSERT_EQ(token.groups.size(), 1u);
    const auto & group = token.groups.begin()->second;
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(group.requests[0].request_id, 1u);
    EXPECT_EQ(group.aliases[0], "b");
    EXPECT_EQ(group.requests[0].carrier_type, chord::carrier_type::operation_batch);
}

TEST(batch_queuing, ordered_removal_takes_the_tag_links_along)
{
    batch_token token;
    std::vector<yvo_operation_t> ops = {operation(yvo_op_blob_remove, "e"), operation(yvo_op_int_get, "f")};
    ASSERT_FALSE(
        queue_operations_ordered(ops, chord::carrier_type::transactional, token, on_error_behaviour::stop));
    const auto & ordered = token.ordered_batch;
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered.requests[0].request_id, 0u);
    EXPECT_EQ(ordered.requests[1].request_id, 0u);
    EXPECT_EQ(ordered.requests[2].request_id, 1u);
    const std::string suffix = ".'e'.tag";
    std::vector<std::uint8_t> expected = {183, 0, 0, static_cast<std::uint8_t>(suffix.size() + 1)};
    expected.insert(expected.end(), suffix.begin(), suffix.end());
    expected.push_back(0);
    expected.push_back(2);
    EXPECT_EQ(bytes_of(ordered.requests[1].payload), expected);

    std::vector<yvo_operation_t> links = {operation(yvo_op_remove_tag_links, "e")};
    EXPECT_EQ(
        queue_operations_ordered(links, chord::carrier_type::transactional, token, on_error_behaviour::skip),
        make_error_code(chord::error::not_implemented));
}

TEST(batch_queuing, groups_follow_the_owners_and_stay_sorted)
{
    auto token = ring_token(4);
    test_support::simulated_ring model{4};
    for (const char * name : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
        chord::chord_carrier_request request;
        request.target = compute_alias_id(name);
        ASSERT_FALSE(queue_operation_grouped(name, request, token, 8));
        const auto owner = model.nodes[model.owner_of(request.target)].reference;
        ASSERT_NE(token.group_of(owner), nullptr);
        EXPECT_EQ(token.group_of(owner)->aliases.back(), name);
    }
    EXPECT_TRUE(std::is_sorted(token.groups.begin(), token.groups.end(),
                               [](const auto & l, const auto & r) { return l.first < r.first; }));
    EXPECT_EQ(queued(token), 8u);

    // An id equal to a node's id is that node's; one above every node wraps.
    chord::chord_carrier_request on_node;
    on_node.target = model.nodes[2].reference;
    ASSERT_FALSE(queue_operation_grouped("n", on_node, token, 1));
    EXPECT_EQ(token.group_of(model.nodes[2].reference)->aliases.back(), "n");
}

TEST(batch_queuing, an_incomplete_ring_is_unstable)
{
    auto token = ring_token(3);
    token.transaction.ring.arcs.pop_back();
    std::vector<yvo_operation_t> ops = {operation(yvo_op_int_get, "a")};
    EXPECT_EQ(
        queue_operations_grouped(ops, chord::carrier_type::operation_batch, token, on_error_behaviour::skip),
        make_error_code(chord::error::unstable_ring));
    std::vector<yvo_operation_t> none;
    EXPECT_EQ(
        queue_operations_grouped(none, chord::carrier_type::operation_batch, token, on_error_behaviour::skip),
        boost::system::error_code(EINVAL, boost::system::generic_category()));
}

TEST(batch_queuing, group_failures_reach_only_named_operations)
{
    std::vector<yvo_operation_t> ops(3);
    aliased_batch batch;
    for (std::uint64_t id : {0u, 2u, 7u}) {
        chord::chord_carrier_request request;
        request.request_id = id;
        batch.aliases.push_back("x");
        batch.requests.push_back(request);
    }
    update_results(ops, batch, yvo_e_timeout);
    EXPECT_EQ(ops[0].error, yvo_e_timeout);
    EXPECT_EQ(ops[1].error, yvo_e_ok);
    EXPECT_EQ(ops[2].error, yvo_e_timeout);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
