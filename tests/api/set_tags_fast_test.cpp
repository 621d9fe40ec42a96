#include "connected_cluster.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;

std::vector<std::string> tags_of(connected_cluster & c, const char * alias)
{
    const char ** listed = nullptr;
    std::size_t count = 0;
    std::vector<std::string> out;
    const yvo_error_t code = yvo_get_tags(c.handle, alias, &listed, &count);
    if (code != yvo_e_ok) return out;
    for (std::size_t i = 0; i < count; ++i)
        out.emplace_back(listed[i]);
    yvo_release(c.handle, listed);
    return out;
}

// Whether any node recorded a write stamped with a transaction identity.
bool stamped_writes(connected_cluster & c)
{
    bool any = false;
    for (std::size_t node = 0; node < c.nodes.size(); ++node)
        c.nodes.entries(node).with_contents([&](auto & store) {
            for (const auto & [key, made] : store.created)
                any = any || !made.empty();
        });
    return any;
}

TEST(set_tags_fast, replaces_the_tags_without_a_transaction_identity)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
    const char * first[] = {"a", "b"};
    ASSERT_EQ(yvo_set_tags_fast(c.handle, "e1", first, 2), yvo_e_ok);
    EXPECT_EQ(tags_of(c, "e1"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(stamped_writes(c));

    const char * second[] = {"c", "b", "b"};
    ASSERT_EQ(yvo_set_tags_fast(c.handle, "e1", second, 3), yvo_e_ok);
    EXPECT_EQ(tags_of(c, "e1"), (std::vector<std::string>{"b", "c"}));
    EXPECT_FALSE(stamped_writes(c));

    ASSERT_EQ(yvo_set_tags_fast(c.handle, "e1", nullptr, 0), yvo_e_ok);
    EXPECT_TRUE(tags_of(c, "e1").empty());

    EXPECT_EQ(yvo_set_tags_fast(c.handle, "missing", first, 2), yvo_e_alias_not_found);
    EXPECT_EQ(yvo_set_tags_fast(c.handle, "e1", nullptr, 2), yvo_e_invalid_argument);

    // The plain form stamps its writes.
    ASSERT_EQ(yvo_set_tags(c.handle, "e1", first, 2), yvo_e_ok);
    EXPECT_EQ(tags_of(c, "e1"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(stamped_writes(c));
}

} // namespace YVO_FILE_ID
