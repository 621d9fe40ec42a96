// Entries put under a table's reserved names by another user, one who
// administers the cluster (the nodes keep their direct calls to such users)
// and holds no right on the table, on a secured cluster of one node and of
// three: names that read
// as the table's buckets of another time to live, of another shard size or
// of no suffix, held by a blob or an integer, on the node that owns the
// name and on the others. A change of the table's time to live, and a TRIM
// TABLE that finishes a stopped one, move the table's own buckets alone:
// they leave those entries as they are, name each in the log, copy no row
// twice, and a change run again over a table whose move finished sends no
// write.

#include "connected_cluster.hpp"
#include "logged_warnings.hpp"
#include "query_table.hpp"
#include "ttl_tables.hpp"

#include "crypto/key_pair.hpp"
#include "node/test_node.hpp"
#include "records/entries/id.hpp"
#include "records/entries/privilege.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace node = yvo::test_node;

constexpr std::int64_t hour_ms = 3'600'000;
constexpr std::int64_t month = 30 * 86'400;
// 2024-01-01T01:00:00Z and the hour after it.
constexpr std::int64_t first_shard = 1'704'070'800'000;
constexpr std::int64_t second_shard = first_shard + hour_ms;

std::string bucket_of(std::int64_t start, const std::string & suffix = {})
{
    return fmt::format("..ts.m4.bkt.{:018}{}", start, suffix);
}

std::string suffix_of(std::int64_t shard_ms, std::int64_t ttl_s)
{
    return fmt::format(".shrd.{:018}.ttl.{:018}", shard_ms, ttl_s);
}

// What the other user puts, through direct.h (the other calls refuse a
// reserved name): a name and how.
struct planted
{
    std::string name;
    enum class how : std::uint8_t
    {
        // A blob on every node: each node then lists it, most of them
        // without owning its name.
        blob_everywhere,
        // A blob on a node that does not own its name (on one node: none).
        blob_elsewhere,
        // A blob, or an integer, on the node that owns the name.
        blob,
        integer,
    } way;
};

std::vector<planted> planted_names()
{
    using enum planted::how;
    return {
        // Another time to live, the table's shard size.
        {bucket_of(first_shard, suffix_of(hour_ms, 99)), blob_everywhere},
        {bucket_of(first_shard, suffix_of(hour_ms, 98)), blob_elsewhere},
        {bucket_of(second_shard, suffix_of(hour_ms, 3 * 86'400)), blob},
        // Another shard size, the table's time to live.
        {bucket_of(first_shard, suffix_of(2 * hour_ms, month)), blob},
        {bucket_of(second_shard, suffix_of(2 * hour_ms, 99)), blob_everywhere},
        // No suffix: the name of a table without a time to live.
        {bucket_of(first_shard), integer},
        // A suffix no writer makes: a time to live of 0 written out.
        {bucket_of(second_shard, suffix_of(hour_ms, 0)), blob_everywhere},
    };
}

// A secured cluster: "owner", a superuser, made the table;
// "administrator" holds SYSTEM and no right on any table.
class ttl_reserved_names : public ::testing::TestWithParam<std::size_t>
{
  protected:
    void SetUp() override
    {
        cluster_key_ = nodes_.enable_security();
        owner_key_ = log_in(owner_, "owner", 1, true);
        log_in(administrator_, "administrator", 9, false, yvo::auth::bits(yvo::auth::privilege::SYSTEM));
        const auto made =
            run_query(owner_, "CREATE TABLE m4 ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h TTL = 30d");
        ASSERT_EQ(made.code, yvo_e_ok) << made.message;
        const auto inserted =
            run_query(owner_, "INSERT INTO m4 ($timestamp, v) VALUES (2024-01-01T01:00:00, 1), "
                              "(2024-01-01T01:10:00, 2), (2024-01-01T01:20:00, 3), (2024-01-01T02:00:00, 4), "
                              "(2024-01-01T02:30:00, 5)");
        ASSERT_EQ(inserted.code, yvo_e_ok) << inserted.message;
        rows_ = table_rows();
        ASSERT_EQ(rows_.size(), 5U);
        buckets_ = bucket_names(owner_, "m4");
        ASSERT_EQ(buckets_.size(), 2U);
        warnings_.take();
    }

    // The user's secret key.
    std::string log_in(yvo_handle_t handle, const std::string & name, std::uint32_t uid, bool superuser,
                       std::uint64_t privileges = 0)
    {
        yvo::crypto::key_pair keys;
        keys.generate();
        node::admin_store::user rights;
        rights.uid = uid;
        rights.superuser = superuser;
        rights.privileges = privileges;
        nodes_.add_user(name, keys.ascii_public_key(), rights);
        EXPECT_EQ(yvo_option_set_cluster_public_key(handle, cluster_key_.c_str()), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_user_credentials(handle, name.c_str(), keys.ascii_private_key().c_str()),
                  yvo_e_ok);
        EXPECT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
        return keys.ascii_private_key();
    }

    // A direct handle of `user` on node `at`.
    struct direct_to
    {
        direct_to(yvo_handle_t user, const node::cluster & nodes, std::size_t at)
            : handle{yvo_direct_connect(user, fmt::format("127.0.0.1:{}", nodes.endpoint(at).port()).c_str())}
        {
            EXPECT_NE(handle, nullptr);
        }
        ~direct_to() { yvo_direct_close(handle); }
        direct_to(const direct_to &) = delete;
        direct_to & operator=(const direct_to &) = delete;

        yvo_direct_handle_t handle;
    };

    std::size_t owner_of(const std::string & name)
    {
        std::size_t owner = 0;
        nodes_.change_stores(
            [&](node::stores & data) { owner = data.shared_ring.owner_of(yvo::compute_alias_id(name)); });
        return owner;
    }

    // The nodes an entry is put on.
    std::vector<std::size_t> nodes_of(const planted & entry)
    {
        std::vector<std::size_t> out;
        for (std::size_t at = 0; at < nodes_.size(); ++at)
            if (entry.way == planted::how::blob_everywhere ||
                (entry.way == planted::how::blob_elsewhere ? at != owner_of(entry.name)
                                                           : at == owner_of(entry.name)))
                out.push_back(at);
        return out;
    }

    void plant()
    {
        for (const auto & entry : planted_names())
            for (const auto at : nodes_of(entry)) {
                const direct_to node{administrator_, nodes_, at};
                const char * name = entry.name.c_str();
                EXPECT_EQ(entry.way == planted::how::integer
                              ? yvo_direct_int_put(node.handle, name, 7, 0)
                              : yvo_direct_blob_put(node.handle, name, "x", 1, 0),
                          yvo_e_ok)
                    << last_error(administrator_).second;
            }
    }

    std::vector<std::vector<std::string>> table_rows()
    {
        const auto read = run_query(owner_, "SELECT $timestamp, v FROM m4");
        EXPECT_EQ(read.code, yvo_e_ok) << read.message;
        return read.rows;
    }

    // The table's rows and buckets are as they were, and each planted entry
    // still holds what the other user put.
    void expect_untouched()
    {
        EXPECT_EQ(table_rows(), rows_);
        auto names = bucket_names(owner_, "m4");
        std::erase_if(names, [](const std::string & name) {
            return std::ranges::any_of(planted_names(), [&](const planted & p) { return p.name == name; });
        });
        EXPECT_EQ(names, buckets_);
        for (const auto & entry : planted_names()) {
            const auto holds_what_was_put = [&](std::size_t at) {
                const direct_to node{owner_, nodes_, at};
                if (entry.way == planted::how::integer) {
                    std::int64_t value = 0;
                    EXPECT_EQ(yvo_direct_int_get(node.handle, entry.name.c_str(), &value), yvo_e_ok)
                        << entry.name << " on node " << at;
                    EXPECT_EQ(value, 7) << entry.name << " on node " << at;
                    return;
                }
                const void * content = nullptr;
                std::size_t size = 0;
                EXPECT_EQ(yvo_direct_blob_get(node.handle, entry.name.c_str(), &content, &size), yvo_e_ok)
                    << entry.name << " on node " << at;
                EXPECT_EQ(size, 1U) << entry.name << " on node " << at;
                yvo_release(owner_, content);
            };
            for (const auto at : nodes_of(entry))
                holds_what_was_put(at);
        }
    }

    // Every planted name is named in a warning of the move.
    void expect_each_named()
    {
        const auto lines = warnings_.take();
        for (const auto & entry : planted_names())
            if (!nodes_of(entry).empty()) {
                EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string & line) {
                    return line.find("'" + entry.name + "'") != std::string::npos &&
                           line.find("table 'm4'") != std::string::npos;
                })) << entry.name;
            }
    }

    // The writes of a move among the requests the nodes logged after the
    // first `from`.
    std::size_t move_writes(std::size_t from)
    {
        const auto logged = nodes_.requests();
        std::size_t count = 0;
        for (std::size_t at = from; at < logged.size(); ++at)
            count += logged[at].message == yvo::protocol::ts::batch_push::number ||
                     logged[at].message == yvo::protocol::ts::batch_push_truncate::number ||
                     logged[at].message == yvo::protocol::ts::nuke_bucket::number;
        return count;
    }

    node::cluster nodes_{{.nodes = GetParam()}};
    std::string cluster_key_;
    std::string owner_key_;
    open_handle owner_;
    open_handle administrator_;
    std::vector<std::vector<std::string>> rows_;
    std::vector<std::string> buckets_;
    logged_warnings warnings_;
};

// The owner sets the time to live the table has, again and again: nothing
// of the table moves, the planted entries stay, and no write is sent.
TEST_P(ttl_reserved_names, a_change_to_the_time_to_live_the_table_has_moves_nothing)
{
    plant();
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(fmt::format("run {}", run + 1));
        const auto from = nodes_.requests().size();
        const auto set = run_query(owner_, "ALTER TABLE m4 SET TTL 30d");
        EXPECT_EQ(set.code, yvo_e_ok) << set.message;
        EXPECT_EQ(move_writes(from), 0U);
        expect_untouched();
        expect_each_named();
    }
}

// A blob named as a bucket of another time to live, alone, on a node that
// does not own its name, which the owner of the table's bucket of that
// shard owns too: a read routed by that name meets no bucket there and
// hands out every bucket of the table that node holds. The change, run
// again and again, copies no row.
TEST_P(ttl_reserved_names, a_blob_on_another_node_than_its_name_s_copies_no_row)
{
    if (nodes_.size() == 1) GTEST_SKIP() << "one node owns every name";
    const auto holder = owner_of(bucket_of(first_shard, suffix_of(hour_ms, month)));
    std::string name;
    for (std::int64_t ttl = 1; name.empty() && ttl < 1'000; ++ttl)
        if (owner_of(bucket_of(first_shard, suffix_of(hour_ms, ttl))) == holder)
            name = bucket_of(first_shard, suffix_of(hour_ms, ttl));
    ASSERT_FALSE(name.empty());
    const direct_to node{administrator_, nodes_, (holder + 1) % nodes_.size()};
    ASSERT_EQ(yvo_direct_blob_put(node.handle, name.c_str(), "x", 1, 0), yvo_e_ok);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(fmt::format("run {}", run + 1));
        const auto set = run_query(owner_, "ALTER TABLE m4 SET TTL 30d");
        EXPECT_EQ(set.code, yvo_e_ok) << set.message;
        EXPECT_EQ(table_rows(), rows_);
    }
}

// A change to another time to live moves the table's two buckets once, and
// leaves the planted entries; run again, it sends no write.
TEST_P(ttl_reserved_names, a_change_moves_the_table_s_own_buckets_alone)
{
    plant();
    ASSERT_EQ(yvo_ts_set_ttl(owner_, "m4", 7 * 86'400'000ULL), yvo_e_ok) << last_error(owner_).second;
    buckets_ = {bucket_of(first_shard, suffix_of(hour_ms, 7 * 86'400)),
                bucket_of(second_shard, suffix_of(hour_ms, 7 * 86'400))};
    expect_untouched();
    expect_each_named();
    const auto from = nodes_.requests().size();
    ASSERT_EQ(yvo_ts_set_ttl(owner_, "m4", 7 * 86'400'000ULL), yvo_e_ok) << last_error(owner_).second;
    EXPECT_EQ(move_writes(from), 0U);
    expect_untouched();
}

// A move stopped by a fault leaves its marker; the entries are planted
// then, and TRIM TABLE, which finishes the move first, moves the table's
// own buckets alone.
TEST_P(ttl_reserved_names, trim_table_finishing_a_stopped_move_moves_the_table_s_own_buckets_alone)
{
    nodes_.change_faults([](node::fault_switches & f) {
        for (auto & one : f.nodes)
            one.reply = {node::fault::lose_request, 1'000, {}, yvo::protocol::ts::bulk_reader::number};
    });
    EXPECT_EQ(yvo_ts_set_ttl(owner_, "m4", 7 * 86'400'000ULL), yvo_e_partial_failure);
    nodes_.change_faults([](node::fault_switches & f) {
        for (auto & one : f.nodes)
            one.reply = {};
    });
    plant();
    warnings_.take();
    const auto trimmed = run_query(owner_, "TRIM TABLE m4");
    EXPECT_EQ(trimmed.code, yvo_e_ok) << trimmed.message;
    buckets_ = {bucket_of(first_shard, suffix_of(hour_ms, 7 * 86'400)),
                bucket_of(second_shard, suffix_of(hour_ms, 7 * 86'400))};
    expect_untouched();
    expect_each_named();
}

// Buckets that hold the table's rows under a name of another shard size
// (the table's definition changed under them on the nodes): no shard of the
// table is theirs, so that a change of its time to live leaves them, and
// says so, rather than pushing their rows into shards of another grid.
TEST_P(ttl_reserved_names, buckets_of_another_shard_size_are_left_alone)
{
    ASSERT_TRUE(nodes_.tables().alter("m4", [](auto & table) { table.shard_size = 2 * hour_ms; }));
    open_handle fresh;
    ASSERT_EQ(yvo_option_set_cluster_public_key(fresh, cluster_key_.c_str()), yvo_e_ok);
    ASSERT_EQ(yvo_option_set_user_credentials(fresh, "owner", owner_key_.c_str()), yvo_e_ok);
    ASSERT_EQ(yvo_connect(fresh, nodes_.uri().c_str()), yvo_e_ok);
    const auto from = nodes_.requests().size();
    EXPECT_EQ(yvo_ts_set_ttl(fresh, "m4", 7 * 86'400'000ULL), yvo_e_ok) << last_error(fresh).second;
    EXPECT_EQ(move_writes(from), 0U);
    EXPECT_EQ(bucket_names(fresh, "m4"), buckets_);
    const auto lines = warnings_.take();
    for (const auto & bucket : buckets_)
        EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string & line) {
            return line.find("'" + bucket + "': not a name the table's shards of 7200000 ms give a bucket") !=
                   std::string::npos;
        })) << bucket;
}

// The integer under the name the table's first bucket takes without a time
// to live: a change to none cannot move that shard there (a node keeps one
// entry under a name) and says that shards are left, every row reads once
// meanwhile, a write into that shard is refused, and the integer stays.
// Once its user removes it, the change run again moves every shard. A node
// that stored the rows beside the integer had them read twice after.
TEST_P(ttl_reserved_names, a_bucket_name_another_entry_holds_takes_no_rows)
{
    plant();
    EXPECT_EQ(yvo_ts_set_ttl(owner_, "m4", 0), yvo_e_partial_failure) << last_error(owner_).second;
    EXPECT_NE(last_error(owner_).second.find("still hold rows in buckets named by an earlier time to live"),
              std::string::npos)
        << last_error(owner_).second;
    EXPECT_EQ(table_rows(), rows_);
    const auto pushed = run_query(owner_, "INSERT INTO m4 ($timestamp, v) VALUES (2024-01-01T01:30:00, 6)");
    EXPECT_NE(pushed.code, yvo_e_ok);
    EXPECT_EQ(table_rows(), rows_);
    const auto squatted = bucket_of(first_shard);
    const direct_to node{administrator_, nodes_, owner_of(squatted)};
    std::int64_t value = 0;
    EXPECT_EQ(yvo_direct_int_get(node.handle, squatted.c_str(), &value), yvo_e_ok);
    EXPECT_EQ(value, 7);
    ASSERT_EQ(yvo_direct_remove(node.handle, squatted.c_str()), yvo_e_ok);
    ASSERT_EQ(yvo_ts_set_ttl(owner_, "m4", 0), yvo_e_ok) << last_error(owner_).second;
    EXPECT_EQ(table_rows(), rows_);
    const auto names = bucket_names(owner_, "m4");
    for (const auto & bucket : {squatted, bucket_of(second_shard)})
        EXPECT_TRUE(std::ranges::find(names, bucket) != names.end()) << bucket;
    for (const auto & bucket : buckets_)
        EXPECT_TRUE(std::ranges::find(names, bucket) == names.end()) << bucket;
}

// The other user's write under the name of one of the table's buckets is
// refused: the rows stay, and no entry takes the name.
TEST_P(ttl_reserved_names, a_write_under_a_bucket_s_name_is_refused)
{
    for (const auto & bucket : buckets_) {
        const direct_to node{administrator_, nodes_, owner_of(bucket)};
        EXPECT_EQ(yvo_direct_blob_put(node.handle, bucket.c_str(), "x", 1, 0), yvo_e_incompatible_type)
            << bucket;
        EXPECT_EQ(yvo_direct_int_put(node.handle, bucket.c_str(), 7, 0), yvo_e_incompatible_type) << bucket;
    }
    EXPECT_EQ(table_rows(), rows_);
    EXPECT_EQ(bucket_names(owner_, "m4"), buckets_);
}

INSTANTIATE_TEST_SUITE_P(nodes, ttl_reserved_names, ::testing::Values(1, 3),
                         [](const auto & info) { return std::to_string(info.param) + "_nodes"; });

} // namespace YVO_FILE_ID
