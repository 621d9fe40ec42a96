// The raw-row policy without a cluster: replies made by hand, folded into
// the policy, filed into the intermediate results; and the dispatcher that
// routes a node's replies to the policies by their index.

#include "query/select/select_policy.hpp"

#include "query/select/dispatch_batches.hpp"

#include "client/support/log_capture.hpp"
#include "errors/kernel_error.hpp"
#include "node/wire_bytes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using namespace yvo::query::detail;
using test_node::varint;
using test_node::word;

using slice_values = std::vector<slice, tbb::scalable_allocator<slice>>;

// A bucket of string column 1: one row per text, the i-th at offset i.
std::string bucket(std::int64_t base, const std::vector<std::string> & texts)
{
    std::string out = varint(static_cast<std::uint64_t>(base)) + varint(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        out += word(i);
    out += varint(1) + varint(1) + '\0' + varint(texts.size());
    for (const auto & text : texts)
        out += varint(text.size()) + text;
    return out;
}

std::string payload(std::uint64_t scanned, const std::vector<std::string> & buckets)
{
    std::string out = varint(scanned) + varint(buckets.size());
    for (const auto & b : buckets)
        out += b;
    return out;
}

// Replies over payloads that the test keeps alive, as a node's batch would.
struct replies_of
{
    std::deque<std::string> payloads;
    std::vector<chord::chord_carrier_reply> replies;

    replies_of & add(std::string bytes, std::uint64_t id = 0, boost::system::error_code status = {})
    {
        const auto & kept = payloads.emplace_back(std::move(bytes));
        chord::chord_carrier_reply reply;
        reply.request_id = id;
        reply.result.error = status;
        reply.result.content = {kept.data(), kept.size()};
        replies.push_back(std::move(reply));
        return *this;
    }
};

struct table_policy
{
    client::perf_tracker tracker;
    yvo::alias<> key = make_alias("t");
    table_info info{table_origin::from, make_alias("t")};
    select_policy policy{tracker, key, info, {}, {}, {}};

    boost::system::error_code fold(const replies_of & replies)
    {
        return policy.on_success({}, replies.replies, {});
    }

    // Folds `replies` as the batch of `node`.
    boost::system::error_code fold_from(const replies_of & replies, const yvo::id & node)
    {
        client::aliased_batch batch;
        for (std::size_t k = 0; k < replies.replies.size(); ++k) {
            batch.aliases.emplace_back("t");
            batch.requests.emplace_back().target = node;
        }
        return policy.on_success(batch, replies.replies, {});
    }
};

// Base time and texts of every bucket, in order.
using bucket_view = std::pair<std::int64_t, std::vector<std::string>>;

std::vector<bucket_view> contents(const protocol::ts::evaluate_select_result & result)
{
    std::vector<bucket_view> out;
    for (const auto & b : result.buckets) {
        std::vector<std::string> texts;
        for (const slice & value : std::get<slice_values>(b.values.at(1)))
            texts.emplace_back(value.as_string_view());
        out.emplace_back(b.base_time, std::move(texts));
    }
    return out;
}

bool inside(const std::deque<std::string> & payloads, const slice & value)
{
    for (const auto & bytes : payloads) {
        const auto * first = reinterpret_cast<const std::uint8_t *>(bytes.data());
        if (value.data() >= first && value.data() < first + bytes.size()) return true;
    }
    return false;
}

TEST(select_policy, replies_fold_in_base_time_order_with_their_strings_copied)
{
    table_policy table;
    EXPECT_FALSE(table.fold({}));
    EXPECT_EQ(table.policy.scanned_count(), 0u);

    replies_of replies;
    replies.add(payload(3, {bucket(10, {"ab", "", "cd"})}))
        .add(payload(2, {bucket(10, {"x"}), bucket(5, {"y"})}))
        .add(payload(4, {}));
    ASSERT_FALSE(table.fold(replies));
    EXPECT_EQ(table.policy.scanned_count(), 9u);

    intermediate_results results;
    EXPECT_EQ(table.policy.transform_results(results, chord::map{}), yvo_e_ok);
    const auto & rows = results.raw_results.at(table.key);
    EXPECT_EQ(rows.count, 9u);
    // The two buckets of base 10 (a shard two nodes answered) are one, its
    // rows in time order, those of one time in the order they came.
    EXPECT_THAT(contents(rows),
                testing::ElementsAre(bucket_view{5, {"y"}}, bucket_view{10, {"ab", "x", "", "cd"}}));
    for (const auto & b : rows.buckets) {
        for (const slice & value : std::get<slice_values>(b.values.at(1))) {
            EXPECT_FALSE(inside(replies.payloads, value));
            if (value.empty()) {
                EXPECT_EQ(value.data(), nullptr);
            }
        }
    }
    // Nothing of the replies is needed any more.
    replies.payloads.clear();
    EXPECT_EQ(contents(rows)[1].second[3], "cd");
    EXPECT_EQ(table.policy.scanned_count(), 0u);
}

TEST(select_policy, long_columns_are_copied_in_bounded_runs)
{
    // Lengths of one and of two prefix bytes, empty values among them, and
    // more bytes than one run takes.
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < 400; ++i)
        texts.push_back(i % 7 == 0 ? std::string{}
                                   : std::string(i % 3 == 0 ? 40'000 : i % 200, char('a' + i % 26)));
    table_policy table;
    replies_of replies;
    replies.add(payload(400, {bucket(10, texts)}));
    ASSERT_FALSE(table.fold(replies));
    intermediate_results results;
    ASSERT_EQ(table.policy.transform_results(results, chord::map{}), yvo_e_ok);
    const auto & rows = results.raw_results.at(table.key);
    for (const auto & b : rows.buckets)
        for (const slice & value : std::get<slice_values>(b.values.at(1)))
            EXPECT_FALSE(inside(replies.payloads, value));
    replies.payloads.clear();
    ASSERT_EQ(contents(rows).size(), 1u);
    EXPECT_EQ(contents(rows)[0].second, texts);
    ASSERT_NE(rows.arena.blocks(), nullptr);
    EXPECT_GE(rows.arena.blocks()->size(), 2u);
    for (const auto & block : *rows.arena.blocks())
        EXPECT_LE(block->size(), std::size_t{4} << 20);
}

// Replies decoded from one received block, as a node's framed batch is:
// their strings view the block, which the rows then hold, unless strings are
// a small share of a reply's bytes; a reply outside the block is copied.
TEST(select_policy, strings_of_the_received_bytes_are_held_in_place_where_they_are_most_of_them)
{
    const std::vector<std::string> long_texts{std::string(300, 'p'), "", std::string(200, 'q')};
    const std::vector<std::string> short_texts(100, "s");
    const std::string held_payload = payload(3, {bucket(10, long_texts)});
    // 100 offsets of 8 bytes beside 100 one-byte strings.
    const std::string copied_payload = payload(100, {bucket(20, short_texts)});
    auto block = std::make_shared<buffer>(held_payload.size() + copied_payload.size());
    std::memcpy(block->data(), held_payload.data(), held_payload.size());
    std::memcpy(block->data() + held_payload.size(), copied_payload.data(), copied_payload.size());
    shared_buffer received = block;
    block.reset();

    replies_of outside;
    outside.add(payload(1, {bucket(30, {std::string(64, 'o')})}));
    std::vector<chord::chord_carrier_reply> replies;
    for (const auto & [at, size] : {std::pair{std::size_t{0}, held_payload.size()},
                                    std::pair{held_payload.size(), copied_payload.size()}}) {
        chord::chord_carrier_reply reply;
        reply.result.content = {received->data() + at, size};
        replies.push_back(std::move(reply));
    }
    replies.push_back(outside.replies.front());

    table_policy table;
    ASSERT_FALSE(table.policy.on_success({}, replies, received));
    intermediate_results results;
    ASSERT_EQ(table.policy.transform_results(results, chord::map{}), yvo_e_ok);
    const auto & rows = results.raw_results.at(table.key);
    // Held once for the two replies decoded from it.
    ASSERT_EQ(rows.held_replies.size(), 1u);
    EXPECT_EQ(rows.held_replies.front(), received);
    const auto in_block = [&](const slice & value) {
        return received->contains(value) && value.data() != nullptr;
    };
    for (const auto & b : rows.buckets) {
        const auto & values = std::get<slice_values>(b.values.at(1));
        const bool held = b.base_time == 10;
        for (const slice & value : values) {
            if (value.empty()) continue;
            EXPECT_EQ(in_block(value), held) << "bucket at " << b.base_time;
            EXPECT_FALSE(inside(outside.payloads, value));
        }
    }

    // The rows alone keep the block: what they view is still there.
    replies.clear();
    outside.payloads.clear();
    const std::weak_ptr<const buffer> watched = received;
    received.reset();
    EXPECT_FALSE(watched.expired());
    EXPECT_THAT(contents(rows),
                testing::ElementsAre(bucket_view{10, long_texts}, bucket_view{20, short_texts},
                                     bucket_view{30, {std::string(64, 'o')}}));
    results.raw_results.clear();
    EXPECT_TRUE(watched.expired());
}

TEST(select_policy, a_failing_reply_drops_its_whole_call)
{
    table_policy table;
    replies_of first;
    first.add(payload(1, {bucket(1, {"kept"})}));
    ASSERT_FALSE(table.fold(first));

    replies_of failing;
    const auto status = kernel::make_error_code(kernel::error::unexpected_value);
    failing.add(payload(1, {bucket(2, {"lost"})})).add(payload(1, {}), 0, status);
    EXPECT_EQ(table.fold(failing), status);

    client::test_support::log_capture logs;
    for (std::string cut : {payload(1, {bucket(3, {"cut"})}), std::string{}}) {
        if (!cut.empty()) cut.pop_back();
        replies_of broken;
        broken.add(std::move(cut));
        EXPECT_TRUE(table.fold(broken).failed());
    }
    const auto messages = logs.messages();
    EXPECT_EQ(
        std::count_if(messages.begin(), messages.end(),
                      [](const std::string & m) { return m.starts_with("could not deserialize entry: "); }),
        2);

    EXPECT_EQ(table.policy.scanned_count(), 1u);
    intermediate_results results;
    table.policy.transform_results(results, chord::map{});
    EXPECT_THAT(contents(results.raw_results.at(table.key)), testing::ElementsAre(bucket_view{1, {"kept"}}));
}

TEST(select_policy, rows_filed_after_those_already_there)
{
    intermediate_results results;
    table_policy earlier;
    replies_of before;
    before.add(payload(2, {bucket(7, {"early"})}));
    ASSERT_FALSE(earlier.fold(before));
    earlier.policy.transform_results(results, chord::map{});

    table_policy later;
    replies_of after;
    after.add(payload(5, {bucket(7, {"late"}), bucket(3, {"first"})}));
    ASSERT_FALSE(later.fold(after));
    later.policy.transform_results(results, chord::map{});

    // A policy without rows still makes its entry.
    intermediate_results fresh;
    table_policy none;
    none.policy.transform_results(fresh, chord::map{});
    EXPECT_EQ(fresh.raw_results.at(none.key).count, 0u);
    EXPECT_TRUE(fresh.raw_results.at(none.key).buckets.empty());

    const auto & rows = results.raw_results.at(earlier.key);
    EXPECT_EQ(rows.count, 7u);
    EXPECT_THAT(contents(rows), testing::ElementsAre(bucket_view{3, {"first"}}, bucket_view{7, {"early"}},
                                                     bucket_view{7, {"late"}}));
}

// Parts of one shard, every row at one time: the part of the node that owns
// the present bucket's name comes after the others, whichever node answered
// first and however the pieces of the read that folded them numbered their
// nodes.
TEST(select_policy, the_present_bucket_owners_part_comes_last_whatever_order_the_nodes_answered)
{
    const chord::node_info present{yvo::id{7, 0, 0, 0},
                                   chord::endpoint{boost::asio::ip::make_address("10.0.0.1"), 1}};
    const yvo::id other{9, 0, 0, 0};
    // The one node of the ring owns every bucket's name.
    chord::map ring;
    ring.insert_or_replace(chord::arc{present, present, present});

    intermediate_results results;
    table_policy first;
    replies_of first_present, first_other;
    first_present.add(payload(1, {bucket(10, {"first piece, present"})}));
    first_other.add(payload(1, {bucket(10, {"first piece, other"}), bucket(20, {"alone"})}));
    ASSERT_FALSE(first.fold_from(first_present, present.reference));
    ASSERT_FALSE(first.fold_from(first_other, other));
    first.policy.transform_results(results, ring);
    EXPECT_THAT(contents(results.raw_results.at(first.key)),
                testing::ElementsAre(bucket_view{10, {"first piece, other"}},
                                     bucket_view{10, {"first piece, present"}}, bucket_view{20, {"alone"}}));

    table_policy second;
    replies_of second_other, second_present, unnamed;
    second_other.add(payload(1, {bucket(10, {"second piece, other"})}));
    second_present.add(payload(1, {bucket(10, {"second piece, present"})}));
    unnamed.add(payload(1, {bucket(10, {"second piece, no node"})}));
    ASSERT_FALSE(second.fold_from(second_other, other));
    ASSERT_FALSE(second.fold(unnamed));
    ASSERT_FALSE(second.fold_from(second_present, present.reference));
    second.policy.transform_results(results, ring);
    EXPECT_THAT(contents(results.raw_results.at(first.key)),
                testing::ElementsAre(
                    bucket_view{10, {"first piece, other"}}, bucket_view{10, {"second piece, other"}},
                    bucket_view{10, {"second piece, no node"}}, bucket_view{10, {"first piece, present"}},
                    bucket_view{10, {"second piece, present"}}, bucket_view{20, {"alone"}}));
}

// Records the ids of the replies each policy received.
struct id_policy
{
    std::vector<std::uint64_t> received;
    boost::system::error_code outcome;

    boost::system::error_code on_success(const client::aliased_batch &,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &)
    {
        for (const auto & reply : replies)
            received.push_back(reply.result.value);
        return outcome;
    }
};

replies_of with_ids(std::initializer_list<std::uint64_t> ids)
{
    replies_of replies;
    std::uint64_t order = 0;
    for (const auto id : ids) {
        replies.add({}, id);
        replies.replies.back().result.value = order++;
    }
    return replies;
}

TEST(select_policy, dispatcher_routes_replies_by_policy_index)
{
    policy_list<id_policy> policies;
    policies.push_back(std::make_unique<id_policy>());
    policies.push_back(std::make_unique<id_policy>());
    policy_dispatcher<id_policy> dispatcher{policies};

    // Interleaved: each policy gets its own, in the node's order.
    EXPECT_FALSE(dispatcher.on_success({}, with_ids({1, 0, 1, 0, 1}).replies, {}));
    EXPECT_THAT(policies[0]->received, testing::ElementsAre(1u, 3u));
    EXPECT_THAT(policies[1]->received, testing::ElementsAre(0u, 2u, 4u));

    // An index equal to the number of policies fails the node, with one
    // reply or several, and no policy sees anything.
    client::test_support::log_capture logs;
    for (const auto ids :
         {std::initializer_list<std::uint64_t>{2}, std::initializer_list<std::uint64_t>{0, 2}}) {
        policies[0]->received.clear();
        EXPECT_EQ(dispatcher.on_success({}, with_ids(ids).replies, {}),
                  kernel::make_error_code(kernel::error::unexpected_value));
        EXPECT_TRUE(policies[0]->received.empty());
    }
    EXPECT_THAT(logs.messages(), testing::Contains("policy index out of range: 2/2"));

    // A policy's failure is the node's.
    policies[1]->outcome = kernel::make_error_code(kernel::error::not_found);
    EXPECT_EQ(dispatcher.on_success({}, with_ids({1}).replies, {}), policies[1]->outcome);

    // One policy: the indexes are not looked at.
    policy_list<id_policy> single;
    single.push_back(std::make_unique<id_policy>());
    policy_dispatcher<id_policy> alone{single};
    EXPECT_FALSE(alone.on_success({}, with_ids({7, 9}).replies, {}));
    EXPECT_EQ(single[0]->received.size(), 2u);
}

// The row times come with every row, so `$timestamp` is never a column to
// read, qualified by its table or not; every other function becomes a plain
// read of its column, once.
TEST(select_policy, row_times_are_no_column_to_read_whatever_qualifies_them)
{
    const kernel::column_info times{kernel::column_type::timestamp, static_cast<kernel::ts_column_index>(-1),
                                    std::nullopt};
    const kernel::column_info x{kernel::column_type::int64, 0, std::nullopt};
    table_info::function_map requested;
    requested.try_emplace(native_function{aggregation_type::count, identifier{"r", "$timestamp"}},
                          function_column{0, 0, times});
    requested.try_emplace(native_function{aggregation_type::min, identifier{"$timestamp"}},
                          function_column{1, 0, times});
    requested.try_emplace(native_function{aggregation_type::none, identifier{"r", "x"}},
                          function_column{2, 0, x});
    requested.try_emplace(native_function{aggregation_type::sum, identifier{"r", "x"}},
                          function_column{3, 0, x});
    const select_function_list functions = make_select_functions(requested);
    ASSERT_EQ(functions.size(), 1U);
    EXPECT_EQ(functions.front().first, 0);
    EXPECT_EQ(functions.front().second, (native_function{aggregation_type::none, identifier{"r", "x"}}));
}

// A read cut into pieces that fit the input buffer folds each piece into a
// twin of its own and takes the twins in: the points scanned and the rows
// are those of the same replies folded whole.
TEST(select_policy, pieces_taken_in_add_up_to_the_read_whole)
{
    const std::vector<std::vector<std::string>> pieces{
        {payload(3, {bucket(10, {"ab", "cd"})}), payload(2, {bucket(5, {"y"})})},
        {payload(4, {bucket(20, {"x"})})},
        {payload(0, {}), payload(6, {bucket(30, {"z", "w"})})},
    };
    std::deque<replies_of> kept;
    table_policy whole;
    table_policy in_pieces;
    for (const auto & piece : pieces) {
        auto & replies = kept.emplace_back();
        for (const auto & bytes : piece)
            replies.add(bytes);
        ASSERT_FALSE(whole.fold(replies));
        const auto twin = in_pieces.policy.empty_twin();
        ASSERT_FALSE(twin->on_success({}, replies.replies, {}));
        in_pieces.policy.absorb(std::move(*twin));
    }
    EXPECT_EQ(whole.policy.scanned_count(), 15u);
    EXPECT_EQ(in_pieces.policy.scanned_count(), whole.policy.scanned_count());
    intermediate_results read_whole;
    intermediate_results read_in_pieces;
    ASSERT_EQ(whole.policy.transform_results(read_whole, chord::map{}), yvo_e_ok);
    ASSERT_EQ(in_pieces.policy.transform_results(read_in_pieces, chord::map{}), yvo_e_ok);
    EXPECT_EQ(read_in_pieces.raw_results.at(in_pieces.key).count, read_whole.raw_results.at(whole.key).count);
    EXPECT_EQ(contents(read_in_pieces.raw_results.at(in_pieces.key)),
              contents(read_whole.raw_results.at(whole.key)));
}

} // namespace YVO_FILE_ID
