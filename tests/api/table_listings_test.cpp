#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::run_query;

using names = std::vector<std::string>;

// The aliases a listing handed out, sorted, and released.
names listed(yvo_handle_t handle, const char ** aliases, std::size_t count)
{
    names out(aliases, aliases + count);
    yvo_release(handle, aliases);
    std::ranges::sort(out);
    return out;
}

names found(yvo_handle_t handle, const char * find)
{
    const char ** aliases = nullptr;
    std::size_t count = 0;
    EXPECT_EQ(yvo_query_find(handle, find, &aliases, &count), yvo_e_ok)
        << find << ": " << last_error(handle).second;
    return listed(handle, aliases, count);
}

// Tables are entries of the cluster like blobs: searches by prefix or suffix
// and counts by prefix see them, on whichever node owns each.
TEST(table_listings, prefix_and_suffix_searches_see_tables)
{
    connected_cluster c{3};
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"n", yvo_ts_column_int64}};
    const names tables{"alpha_1", "alpha_2", "alpha_3", "beta_1", "gamma"};
    for (const auto & table : tables)
        ASSERT_EQ(yvo_ts_create(c.handle, table.c_str(), 3'600'000, columns, 2), yvo_e_ok);
    ASSERT_EQ(yvo_blob_put(c.handle, "alpha_blob", "b", 1, 0), yvo_e_ok);
    // Spread over more than one node, or the test would not show the merge.
    std::vector<std::size_t> owners;
    for (const auto & table : tables)
        owners.push_back(c.owner_of(table));
    std::ranges::sort(owners);
    ASSERT_GT(std::ranges::unique(owners).begin() - owners.begin(), 1);

    const char ** aliases = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_prefix_get(c.handle, "alpha", 10, &aliases, &count), yvo_e_ok)
        << last_error(c.handle).second;
    EXPECT_EQ(listed(c.handle, aliases, count), (names{"alpha_1", "alpha_2", "alpha_3", "alpha_blob"}));
    ASSERT_EQ(yvo_prefix_get(c.handle, "alpha", 2, &aliases, &count), yvo_e_ok);
    EXPECT_EQ(listed(c.handle, aliases, count), (names{"alpha_1", "alpha_2"}));
    EXPECT_EQ(yvo_prefix_get(c.handle, "delta", 10, &aliases, &count), yvo_e_alias_not_found);

    std::size_t counted = 0;
    ASSERT_EQ(yvo_prefix_count(c.handle, "alpha", &counted), yvo_e_ok);
    EXPECT_EQ(counted, 4u);
    ASSERT_EQ(yvo_prefix_count(c.handle, "beta", &counted), yvo_e_ok);
    EXPECT_EQ(counted, 1u);

    EXPECT_EQ(found(c.handle, "FIND(PREFIX='alpha')"),
              (names{"alpha_1", "alpha_2", "alpha_3", "alpha_blob"}));
    EXPECT_EQ(found(c.handle, "FIND(SUFFIX='_1')"), (names{"alpha_1", "beta_1"}));
    EXPECT_EQ(found(c.handle, "FIND(PREFIX='alpha' AND SUFFIX='_2')"), (names{"alpha_2"}));
    EXPECT_EQ(found(c.handle, "FIND(PREFIX='gam')"), (names{"gamma"}));
    EXPECT_EQ(found(c.handle, "FIND(PREFIX='delta')"), (names{}));

    // A dropped table is no entry any more.
    ASSERT_EQ(run_query(c.handle, "DROP TABLE alpha_2").code, yvo_e_ok);
    EXPECT_EQ(found(c.handle, "FIND(PREFIX='alpha')"), (names{"alpha_1", "alpha_3", "alpha_blob"}));
}

} // namespace YVO_FILE_ID
