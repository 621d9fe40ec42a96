// What a secured node asks of a user who removes a table's reserved
// entries: the marker of a move of the table's rows goes with ALTER or DROP
// on the table (a user who may change its time to live ends the move it
// started), a bucket, which takes its rows with it, with DROP alone. A
// refused removal answers "access denied" and leaves the entry standing.

#include "secured_cluster.hpp"

#include "api/live_handle.hpp"
#include "client/tags/entry_removal.hpp"
#include "records/entries/bucket_names.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::test_node::secured;

// The marker of a move of t's rows, as a mover of another client left it.
const std::string marker_bytes = std::string{"\x01"} + std::string(16, '\x42') + std::string(8, '\x7f');

std::string marker_name()
{
    return yvo::compute_ts_move_marker_alias(yvo::slice{std::string_view{"t"}}).name;
}

void plant_marker(secured_cluster & c)
{
    const std::string marker = marker_name();
    std::size_t owner = 0;
    c.nodes.change_stores([&](yvo::test_node::stores & data) {
        owner = data.shared_ring.owner_of(yvo::compute_alias_id(marker));
    });
    c.nodes.entries(owner).with_contents([&](yvo::test_node::entry_store::contents & contents) {
        auto & entry = contents.entries[marker];
        entry.type = 0;
        entry.bytes = marker_bytes;
    });
}

// The names of t's buckets, as the administrator lists them.
std::vector<std::string> buckets(secured_cluster & c)
{
    const std::string prefix = "..ts.t.bkt.";
    const char ** aliases = nullptr;
    std::size_t count = 0;
    std::vector<std::string> names;
    if (yvo_prefix_get(c.admin, prefix.c_str(), 1'000, &aliases, &count) != yvo_e_ok) return names;
    for (std::size_t k = 0; k < count; ++k)
        if (std::string_view{aliases[k]} != marker_name()) names.emplace_back(aliases[k]);
    yvo_release(c.admin, aliases);
    return names;
}

bool marker_stands(secured_cluster & c)
{
    const void * content = nullptr;
    std::size_t size = 0;
    const yvo_error_t read = yvo_reserved_blob_get(c.admin, marker_name().c_str(), &content, &size, 0);
    if (content != nullptr) yvo_release(c.admin, content);
    return read == yvo_e_ok;
}

TEST(reserved_removal_rights, a_marker_goes_with_alter_or_drop_on_its_table_a_bucket_with_drop)
{
    const struct
    {
        const char * what;
        const char * grant;
        yvo_error_t marker;
        yvo_error_t bucket;
    } cases[] = {
        {"neither", nullptr, yvo_e_access_denied, yvo_e_access_denied},
        {"ALTER alone", "GRANT ALTER ON t TO bob", yvo_e_ok, yvo_e_access_denied},
        {"DROP alone", "GRANT DROP ON t TO bob", yvo_e_ok, yvo_e_ok},
        {"ALTER and DROP", "GRANT ALTER, DROP ON t TO bob", yvo_e_ok, yvo_e_ok},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        secured_cluster c;
        const auto bob = c.user_handle("bob");
        if (one.grant != nullptr) c.as_admin(one.grant);
        plant_marker(c);
        const auto before = buckets(c);
        ASSERT_EQ(before.size(), 3U);

        auto * client = yvo::api::live_client(*bob);
        ASSERT_NE(client, nullptr);
        const auto removed = yvo::client::blob_remove_if(*client, yvo::make_alias(marker_name()),
                                                         marker_bytes.data(), marker_bytes.size());
        EXPECT_EQ(removed.code, one.marker) << removed.known;
        EXPECT_EQ(marker_stands(c), one.marker != yvo_e_ok);

        EXPECT_EQ(yvo_ts_bucket_nuke_by_id(*bob, before.front().c_str()), one.bucket);
        const auto after = buckets(c);
        EXPECT_EQ(after.size(), one.bucket == yvo_e_ok ? 2U : 3U);
    }
}

// A user who may change the table's time to live and its rows, but not
// drop it, moves its rows and ends the move: its marker goes with it, so
// that no later write waits for a move that is over.
TEST(reserved_removal_rights, a_change_of_the_time_to_live_by_a_user_without_drop_ends_its_move)
{
    secured_cluster c;
    const auto bob = c.user_handle("bob");
    c.as_admin("GRANT SELECT, INSERT, UPDATE, DELETE, ALTER ON t TO bob");
    ASSERT_EQ(yvo_ts_set_ttl(*bob, "t", std::uint64_t{400} * 86'400 * 1000), yvo_e_ok)
        << yvo::api::test_support::last_error(*bob).second;
    EXPECT_FALSE(marker_stands(c));
}

} // namespace YVO_FILE_ID
