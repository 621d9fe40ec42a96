// A rollback that reaches a node after its call answered: the call's node
// ended once it applied its part, the handle kept the rollback it could not
// deliver (the answer said that the node's part may stand), and another
// handle, told so, used what stood (wrote rows into the table, linked an
// entry to the tag, wrote the entry again) before the first handle's next
// call sent the rollback. The rollback takes back only what nothing was
// written over since: what the second handle was answered stands, as a
// fresh handle reads it once every rollback went out. Before, the rollback
// took the table with the rows written into it ("Could not find table
// 'tz'"), the tag root the second link hung on, the link the second attach
// was told stood, and put the removed blob back over the one written since.

#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/tag_messages.hpp"
#include "serialization/protocol/ts/create_table.hpp"

#include "api/live_handle.hpp"
#include "node/test_node.hpp"
#include "records/entries/tag_names.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"

#include <yvo/yvo.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace node = yvo::test_node;
namespace protocol = yvo::protocol;

using names = std::vector<std::string>;

// The names a listing call hands out for `name` on `handle`; the call's code
// when it fails.
std::pair<yvo_error_t, names> listed(yvo_handle_t handle, const std::string & name,
                                     yvo_error_t (*list)(yvo_handle_t, const char *, const char ***,
                                                         std::size_t *))
{
    const char ** out = nullptr;
    std::size_t count = 0;
    const yvo_error_t code = list(handle, name.c_str(), &out, &count);
    names found;
    for (std::size_t k = 0; k < count; ++k)
        found.emplace_back(out[k]);
    if (out != nullptr) yvo_release(handle, out);
    std::ranges::sort(found);
    return {code, found};
}

yvo_error_t run_statement(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
    yvo_release(handle, result);
    return code;
}

// The int64 of the one cell a statement answers; the code when it fails.
std::pair<yvo_error_t, std::int64_t> one_integer(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
    std::int64_t value = -1;
    if (code == yvo_e_ok && result != nullptr && result->row_count == 1)
        value = static_cast<std::int64_t>(result->rows[0][0].payload[0]);
    yvo_release(handle, result);
    return {code, value};
}

// Three nodes; the first handle's calls wait a second, and a second handle
// (the other client) and a fresh one for the read back.
struct late_rollback_cluster : connected_cluster
{
    open_handle other;

    late_rollback_cluster() : connected_cluster{3}
    {
        EXPECT_EQ(yvo_option_set_timeout(handle, 1'000), yvo_e_ok);
        EXPECT_EQ(yvo_connect(other, nodes.uri().c_str()), yvo_e_ok);
    }

    // The node that owns `alias` ends once it applied its next request of
    // protocol message `number`: the answer is lost, and the rollback that
    // follows cannot reach it until it is started again.
    void end_at(const std::string & alias, std::uint16_t number)
    {
        const std::size_t at = owner_of(alias);
        nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(at).reply = {node::fault::end, 1, {}, number};
        });
    }

    // The first handle's next call sends the rollbacks it kept, which the
    // nodes now confirm.
    void deliver_kept_rollbacks()
    {
        int ignored = 0;
        auto & kept = yvo::api::live_client(handle)->rollbacks();
        for (int call = 0; call < 3 && !kept.empty(); ++call)
            EXPECT_EQ(yvo_option_get_timeout(handle, &ignored), yvo_e_ok);
        EXPECT_TRUE(kept.empty()) << "a kept rollback was not confirmed";
    }
};

std::string link_of(const std::string & tag)
{
    return yvo::compute_tag_link_alias(yvo::slice{tag}, yvo::slice{"e"}).name;
}

struct late_rollback_case
{
    const char * name;
    // Sets the fault and makes the first handle's call, which answers that
    // a node's part may stand; its code.
    std::function<yvo_error_t(late_rollback_cluster &)> call;
    // What the other handle does with what the answer let stand; each call
    // must be answered as done (or, for an attach, the tag already set).
    std::function<void(late_rollback_cluster &)> use;
    // What a fresh handle must read once the rollback went out.
    std::function<void(late_rollback_cluster &, yvo_handle_t)> expect;
};

// The first handle's CREATE TABLE tz with tags, whose node ends once it
// made the table.
yvo_error_t make_table_with_tags(late_rollback_cluster & c)
{
    c.end_at("tz", protocol::ts::create_root::number);
    return run_statement(c.handle, "CREATE TABLE tz ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h "
                                   "WITH TAGS = ['tg1', 'tg2', 'tg3']");
}

// The other handle pushes two rows into tz in `mode` (a truncating push
// over the hours it writes).
void push_two_rows(late_rollback_cluster & c, yvo_exp_batch_push_mode_t mode)
{
    EXPECT_EQ(run_statement(c.other, "SHOW TABLE tz"), yvo_e_ok) << last_error(c.other).second;
    yvo_timespec_t times[] = {{1'704'103'200, 0}, {1'704'106'800, 0}};
    std::int64_t values[] = {1, 2};
    const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, values}};
    const yvo_ts_range_t hours{{1'704'103'200, 0}, {1'704'110'400, 0}};
    yvo_exp_batch_push_table_t table{};
    table.name = "tz";
    table.data = {2, 1, times, columns};
    if (mode == yvo_exp_batch_push_truncate) {
        table.truncate_ranges = &hours;
        table.truncate_range_count = 1;
    }
    EXPECT_EQ(yvo_exp_batch_push(c.other, mode, &table, nullptr, 1), yvo_e_ok) << last_error(c.other).second;
    // An asynchronous push is answered by the handle's next call.
    EXPECT_EQ(yvo_exp_batch_push(c.other, mode, nullptr, nullptr, 0), yvo_e_ok) << last_error(c.other).second;
}

void expect_two_rows(late_rollback_cluster &, yvo_handle_t fresh)
{
    const auto [code, rows] = one_integer(fresh, "SELECT count(v) FROM tz");
    EXPECT_EQ(code, yvo_e_ok) << last_error(fresh).second;
    EXPECT_EQ(rows, 2);
}

const late_rollback_case late_rollback_cases[] = {
    {"rows_pushed_fast_into_a_table_made_with_tags", make_table_with_tags,
     [](late_rollback_cluster & c) { push_two_rows(c, yvo_exp_batch_push_fast); }, expect_two_rows},
    {"rows_pushed_in_a_transaction_into_a_table_made_with_tags", make_table_with_tags,
     [](late_rollback_cluster & c) { push_two_rows(c, yvo_exp_batch_push_transactional); }, expect_two_rows},
    {"rows_pushed_truncating_into_a_table_made_with_tags", make_table_with_tags,
     [](late_rollback_cluster & c) { push_two_rows(c, yvo_exp_batch_push_truncate); }, expect_two_rows},
    {"rows_pushed_asynchronously_into_a_table_made_with_tags", make_table_with_tags,
     [](late_rollback_cluster & c) { push_two_rows(c, yvo_exp_batch_push_async); }, expect_two_rows},
    {"rows_written_into_a_table_made_with_tags", make_table_with_tags,
     [](late_rollback_cluster & c) {
         EXPECT_EQ(run_statement(c.other, "SHOW TABLE tz"), yvo_e_ok) << last_error(c.other).second;
         EXPECT_EQ(run_statement(c.other, "INSERT INTO tz ($timestamp, v) VALUES (2024-01-01T10:00:00Z, 1), "
                                          "(2024-01-01T11:00:00Z, 2)"),
                   yvo_e_ok)
             << last_error(c.other).second;
     },
     expect_two_rows},
    {"an_entry_linked_to_a_tag_made_by_a_failed_attach",
     [](late_rollback_cluster & c) {
         EXPECT_EQ(yvo_blob_put(c.handle, "e", "x", 1, yvo_never_expires), yvo_e_ok);
         c.end_at("g", protocol::placeholder::put::number);
         const char * tags[] = {"g"};
         return yvo_attach_tags(c.handle, "e", tags, 1);
     },
     [](late_rollback_cluster & c) {
         EXPECT_EQ(yvo_blob_put(c.other, "f", "y", 1, yvo_never_expires), yvo_e_ok);
         EXPECT_EQ(yvo_attach_tag(c.other, "f", "g"), yvo_e_ok) << last_error(c.other).second;
     },
     [](late_rollback_cluster &, yvo_handle_t fresh) {
         EXPECT_EQ(listed(fresh, "f", &yvo_get_tags), std::pair(yvo_e_ok, names{"g"}));
         const auto [code, tagged] = listed(fresh, "g", &yvo_get_tagged);
         EXPECT_EQ(code, yvo_e_ok) << last_error(fresh).second;
         EXPECT_TRUE(std::ranges::find(tagged, "f") != tagged.end()) << "tag g no longer lists f";
     }},
    {"a_link_another_attach_wrote_again",
     [](late_rollback_cluster & c) {
         EXPECT_EQ(yvo_blob_put(c.handle, "e", "x", 1, yvo_never_expires), yvo_e_ok);
         EXPECT_EQ(yvo_attach_tag(c.handle, "e", "k"), yvo_e_ok);
         // The link of k2 on a node of its own, which ends once it wrote it.
         c.end_at(link_of("k2"), protocol::tag::leaf_insert::number);
         const char * tags[] = {"k", "k2"};
         return yvo_set_tags(c.handle, "e", tags, 2);
     },
     [](late_rollback_cluster & c) {
         const yvo_error_t code = yvo_attach_tag(c.other, "e", "k2");
         EXPECT_TRUE(code == yvo_e_ok || code == yvo_e_tag_already_set) << last_error(c.other).second;
     },
     [](late_rollback_cluster &, yvo_handle_t fresh) {
         EXPECT_EQ(listed(fresh, "e", &yvo_get_tags), std::pair(yvo_e_ok, names{"k", "k2"}));
         EXPECT_EQ(listed(fresh, "k2", &yvo_get_tagged), std::pair(yvo_e_ok, names{"e"}));
     }},
    {"a_blob_written_again_after_its_removal",
     [](late_rollback_cluster & c) {
         EXPECT_EQ(yvo_blob_put(c.handle, "b", "old", 3, yvo_never_expires), yvo_e_ok);
         c.end_at("b", protocol::common::remove::number);
         return yvo_remove(c.handle, "b");
     },
     [](late_rollback_cluster & c) {
         const yvo_error_t code = yvo_blob_put(c.other, "b", "new", 3, yvo_never_expires);
         EXPECT_EQ(code, yvo_e_ok) << last_error(c.other).second;
     },
     [](late_rollback_cluster &, yvo_handle_t fresh) {
         const void * content = nullptr;
         std::size_t size = 0;
         ASSERT_EQ(yvo_blob_get(fresh, "b", &content, &size), yvo_e_ok) << last_error(fresh).second;
         EXPECT_EQ(std::string(static_cast<const char *>(content), size), "new");
         yvo_release(fresh, content);
     }},
};

class kept_rollback_reach_test : public ::testing::TestWithParam<late_rollback_case>
{
};

TEST_P(kept_rollback_reach_test, takes_back_nothing_another_client_wrote_since_the_answer)
{
    late_rollback_cluster c;
    const auto & step = GetParam();
    const yvo_error_t code = step.call(c);
    const auto [last_code, message] = last_error(c.handle);
    std::printf("%s: 0x%08X \"%s\"\n", step.name, code, message.c_str());
    ASSERT_EQ(code, yvo_e_transaction_partial_failure) << message;
    // The answer says what will still happen.
    EXPECT_THAT(message,
                ::testing::HasSubstr("has not confirmed the rollback: its part of the changes may stand. "
                                     "The handle sends the rollback again at its next calls; when it "
                                     "reaches the node, it takes back only what no later write has "
                                     "changed."));
    c.heal();
    step.use(c);
    c.deliver_kept_rollbacks();
    open_handle fresh;
    ASSERT_EQ(yvo_connect(fresh, c.nodes.uri().c_str()), yvo_e_ok);
    step.expect(c, fresh);
}

INSTANTIATE_TEST_SUITE_P(uses, kept_rollback_reach_test, ::testing::ValuesIn(late_rollback_cases),
                         [](const auto & info) { return std::string{info.param.name}; });

// The rollback that reaches a node in time, and a late one that nothing was
// written over since, still take back the whole of a failed change: what a
// node keeps from later rollbacks is only what another client wrote over.
TEST(kept_rollback_reach, a_late_rollback_nothing_was_written_over_takes_its_part_back)
{
    late_rollback_cluster c;
    c.end_at("tz", protocol::ts::create_root::number);
    ASSERT_EQ(run_statement(c.handle,
                            "CREATE TABLE tz ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h WITH TAGS "
                            "= ['tg1', 'tg2']"),
              yvo_e_transaction_partial_failure)
        << last_error(c.handle).second;
    c.heal();
    // A read is no write: it keeps nothing.
    EXPECT_EQ(run_statement(c.other, "SHOW TABLE tz"), yvo_e_ok) << last_error(c.other).second;
    c.deliver_kept_rollbacks();
    open_handle fresh;
    ASSERT_EQ(yvo_connect(fresh, c.nodes.uri().c_str()), yvo_e_ok);
    EXPECT_EQ(run_statement(fresh, "SHOW TABLE tz"), yvo_e_alias_not_found) << last_error(fresh).second;
    EXPECT_EQ(listed(fresh, "tg1", &yvo_get_tagged).second, names{});
}

} // namespace YVO_FILE_ID
