// The soak's read back of single entries and tag links against its entry
// model, on a test cluster of three nodes, after a fault that leaves the
// cluster in a state only some answers allow.

#include "soak/calls.hpp"
#include "soak/entry_model.hpp"
#include "soak/entry_read_back.hpp"
#include "soak/entry_values.hpp"
#include "soak/model.hpp"
#include "soak/operation_context.hpp"
#include "soak/random.hpp"

#include "api/connected_cluster.hpp"
#include "records/entries/tag_names.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/tag_messages.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::soak;
namespace node = yvo::test_node;

constexpr int calls_timeout_ms = 1'000;

struct soak_cluster : yvo::api::test_support::connected_cluster
{
    table_model tables;
    entry_model model;
    random_source chance{1};
    soak_context context{nodes, handle, {}, tables, chance, {}, {}, nullptr, {}, model};

    soak_cluster() : connected_cluster{3}
    {
        EXPECT_EQ(yvo_option_set_timeout(handle, calls_timeout_ms), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_stabilization_max_wait(handle, calls_timeout_ms), yvo_e_ok);
        // The soak's entries and tables, as a run starts.
        for (const auto & name : integer_entries) {
            EXPECT_EQ(yvo_int_put(handle, name.c_str(), 0, yvo_never_expires), yvo_e_ok);
            model.put(name, "0", outcome::applied);
        }
        for (const auto & name : blob_entries) {
            EXPECT_EQ(yvo_blob_put(handle, name.c_str(), "c0", 2, yvo_never_expires), yvo_e_ok);
            model.put(name, "c0", outcome::applied);
        }
        for (const auto & name : ttl_tables)
            EXPECT_EQ(
                timed_query(handle, fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, v INT64)", name))
                    .code,
                yvo_e_ok);
        EXPECT_EQ(make_lookup_table(handle).code, yvo_e_ok);
    }

    // The differences the read back finds; none settles the model.
    std::vector<std::string> read_back()
    {
        std::vector<std::string> problems;
        const auto settle = compare_entries(context, handle, problems);
        if (problems.empty()) settle();
        return problems;
    }

    void heal()
    {
        nodes.change_faults([](node::fault_switches & f) {
            for (auto & one : f.nodes) {
                one.reply = {};
                one.carried = {};
            }
        });
        for (std::size_t k = 0; k < nodes.size(); ++k)
            nodes.set_refusing(k, false);
    }
};

// yvo_remove of a tagged blob whose owner ends once it applied the removal
// of the blob, before the removal of its links is sent: the removal is
// rolled back, but the owner does not confirm that rollback, so the blob is
// gone while its links stay. The answer says that the owner's part may
// stand, and the model keeps the links as may be. Found by the fault soak
// (seed 1298077487, operations 1567 to 1790): the read back after the
// removal saw no link (neither listing shows the links of an absent entry)
// and settled them as gone; the blob made anew by yvo_blob_update then
// carried sg0 and sg2 again, "which the model has not". A reader other than
// the handle sees that state until the handle's next call, which sends the
// rollback again: the blob then comes back as it was, with the links the
// removal did not take off.
TEST(soak_read_back, an_absent_entry_settles_none_of_its_links)
{
    soak_cluster c;
    const char * tags[] = {"sg0", "sg2"};
    ASSERT_EQ(yvo_set_tags(c.handle, "sb2", tags, 2), yvo_e_ok);
    c.model.set_tags("sb2", {"sg0", "sg2"}, outcome::applied);
    ASSERT_EQ(c.read_back(), std::vector<std::string>{});

    const std::size_t owner = c.owner_of("sb2");
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(owner).reply = {node::fault::end, 1, {}, yvo::protocol::common::remove::number};
    });
    const auto removed = timed_call(c.handle, [&] { return yvo_remove(c.handle, "sb2"); });
    c.heal();
    ASSERT_EQ(removed.code, yvo_e_transaction_partial_failure) << removed.message;
    ASSERT_NE(removed.message.find("has not confirmed the rollback"), std::string::npos) << removed.message;
    c.model.remove("sb2", outcome::unknown);
    {
        yvo::api::test_support::open_handle reader;
        ASSERT_EQ(yvo_connect(reader, c.nodes.uri().c_str()), yvo_e_ok);
        std::vector<std::string> problems;
        const auto settle = compare_entries(c.context, reader, problems);
        ASSERT_EQ(problems, std::vector<std::string>{});
        settle();
    }
    ASSERT_EQ(c.model.values("sb2"), std::set<entry_model::value>{std::nullopt});

    // The handle's next call sends the rollback again, which the owner now
    // confirms: the blob is back, and updated.
    const auto made =
        timed_call(c.handle, [&] { return yvo_blob_update(c.handle, "sb2", "c2", 2, yvo_never_expires); });
    ASSERT_EQ(made.code, yvo_e_ok) << made.message;
    c.model.update("sb2", "c2", outcome::applied);
    EXPECT_EQ(c.read_back(), std::vector<std::string>{});
    EXPECT_EQ(c.model.values("sb2"), std::set<entry_model::value>{"c2"});
    EXPECT_EQ(c.model.link_state("sb2", "sg1"), presence::absent);
}

// yvo_attach_tag whose link lies on a node that carries the write out only
// after the handle's time-out, once the rollback found nothing there to
// take back: the link stands and the tag root does not, so the entry lists
// the tag and the tag does not list the entry, while the handle keeps no
// rollback. The answer says that a node may carry link writes out after
// the rollback, and the model keeps such a link as may be half made. Found
// by the fault soak (seed 6620, operation 109): the read back took the
// half-made link for a fault, as if a kept rollback could still settle it.
TEST(soak_read_back, a_link_written_after_its_rollback_may_stay_half_made)
{
    soak_cluster c;
    // A blob and a tag whose link lies on a node that holds neither.
    std::string tag;
    std::string entry;
    std::size_t link_node = 0;
    for (const auto & blob : blob_entries)
        for (const auto & each : soak_tags) {
            const std::size_t at =
                c.owner_of(yvo::compute_tag_link_alias(yvo::slice{each}, yvo::slice{blob}).name);
            if (tag.empty() && at != c.owner_of(each) && at != c.owner_of(blob)) {
                tag = each;
                entry = blob;
                link_node = at;
            }
        }
    ASSERT_FALSE(tag.empty());
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(link_node).reply = {node::fault::late_request, 1,
                                       std::chrono::milliseconds{3 * calls_timeout_ms},
                                       yvo::protocol::tag::leaf_insert::number};
    });
    const auto attached =
        timed_call(c.handle, [&] { return yvo_attach_tag(c.handle, entry.c_str(), tag.c_str()); });
    // Lifting the fault waits for the link write held on its way.
    c.heal();
    ASSERT_EQ(attached.code, yvo_e_transaction_partial_failure) << attached.message;
    c.model.attach(entry, {tag}, entry_claim(attached.code));
    c.model.note_late_link_writes(entry, attached.message);
    EXPECT_TRUE(c.model.may_stay_half({entry, tag}));
    EXPECT_EQ(c.read_back(), std::vector<std::string>{});

    // Taken off, the link is whole again and the model knows it.
    const auto detached =
        timed_call(c.handle, [&] { return yvo_detach_tag(c.handle, entry.c_str(), tag.c_str()); });
    ASSERT_EQ(detached.code, yvo_e_ok) << detached.message;
    c.model.detach(entry, {tag}, outcome::applied);
    EXPECT_FALSE(c.model.may_stay_half({entry, tag}));
    EXPECT_EQ(c.read_back(), std::vector<std::string>{});
}

} // namespace YVO_FILE_ID
