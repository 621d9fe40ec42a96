// GRANT, REVOKE and SHOW GRANTS on tables and tags through yvo_query against
// three nodes: a table's own privileges, those it inherits from the tags it
// carries (granted on the tag before or after it is attached), and the name
// of an entry that does not exist in the statement's message.

#include "statement_rows.hpp"

#include "api/scratch_folder.hpp"
#include "node/faults.hpp"

#include "errors/map_error.hpp"
#include "serialization/protocol/common/acl_messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;

// User bob (uid 12) and tables a and b. SELECT is 2, INSERT 4, UPDATE 8,
// DELETE 16. The users' security files lie in a folder of the test's own,
// so that two runs of the tests at once keep each their own.
struct granting : connected_cluster
{
    yvo::api::test_support::scratch_folder folder_{"yvo-grants"};

    granting() : connected_cluster{3}
    {
        execute(*this, "CREATE USER 'bob' UID 12 USER_SECURITY_FILE '" + security_file("bob") + "'");
        execute(*this, "CREATE TABLE a ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
        execute(*this, "CREATE TABLE b ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
    }

    std::string security_file(const std::string & user) const
    {
        return (folder_.path / (user + "_grants.json")).string();
    }

    table grants(const std::string & entries)
    {
        const auto out = run(*this, "SHOW GRANTS ON " + entries);
        EXPECT_EQ(out.code, yvo_e_ok) << entries << ": " << out.message;
        return out.rows;
    }
};

TEST(grants, on_a_table)
{
    granting c;
    execute(c, "GRANT SELECT, INSERT ON a TO bob");
    EXPECT_EQ(c.grants("a"), (table{{"a", "12", "6", "0"}}));
    execute(c, "REVOKE INSERT ON a FROM bob");
    EXPECT_EQ(c.grants("a"), (table{{"a", "12", "2", "0"}}));
    EXPECT_EQ(c.grants("b"), table{});
}

TEST(grants, a_tag_hands_its_privileges_down_to_its_tables)
{
    granting c;
    execute(c, "GRANT SELECT ON a TO bob");
    execute(c, "ATTACH TAGS 'tg' TO a");
    execute(c, "GRANT UPDATE ON tg TO bob");
    EXPECT_EQ(c.grants("a, tg"), (table{{"a", "12", "2", "8"}, {"tg", "12", "8", "0"}}));
    // A table tagged later inherits what the tag holds, and loses it again.
    execute(c, "ATTACH TAGS 'tg' TO b");
    EXPECT_EQ(c.grants("b"), (table{{"b", "12", "0", "8"}}));
    execute(c, "DETACH TAGS 'tg' FROM b");
    EXPECT_EQ(c.grants("b"), (table{{"b", "12", "0", "0"}}));
    execute(c, "REVOKE UPDATE ON tg FROM bob");
    EXPECT_EQ(c.grants("a, tg"), (table{{"a", "12", "2", "0"}, {"tg", "12", "0", "0"}}));
}

TEST(grants, an_entry_not_found_is_named)
{
    granting c;
    for (const std::string statement :
         {"GRANT SELECT ON nosuch TO bob", "REVOKE SELECT ON nosuch FROM bob"}) {
        const auto out = run(c, statement);
        EXPECT_EQ(out.code, yvo_e_alias_not_found) << statement;
        EXPECT_EQ(out.message, "Could not find entry 'nosuch'.") << statement;
    }
}

// An entry the tag lists that its node does not find (one gone between the
// listing and the change) has nothing to hand down to: the statement goes
// on past it and answers 0, the tag holding the grant. It used to stop
// there and answer that it could not find an entry tagged with the tag,
// the tag's own grant made all the same.
TEST(grants, a_tagged_entry_not_found_is_passed_over)
{
    granting c;
    execute(c, "ATTACH TAGS 'tg' TO a");
    const std::size_t node = c.owner_of("a");
    c.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
        f.nodes.at(node).carried = {yvo::test_node::carried_fault::status, 1,
                                    yvo::client::map_error(yvo_e_alias_not_found),
                                    yvo::protocol::common::set_inherited_acl::number};
    });
    const auto out = run(c, "GRANT SELECT ON tg TO bob");
    EXPECT_EQ(out.code, yvo_e_ok) << out.message;
    // The node answered for the table as if it were gone: it got nothing.
    EXPECT_EQ(c.grants("a, tg"), (table{{"tg", "12", "2", "0"}}));
}

// Grants are kept by uid. A user made without one gets the smallest from
// 100 on that no user holds, its own: a grant to it reaches no other user.
// A uid another user holds is refused. DROP USER leaves the grants kept for
// the uid, which the next user given it holds.
TEST(grants, each_user_made_without_a_uid_has_its_own)
{
    granting c;
    const auto make = [&](const std::string & name, const std::string & uid) {
        return run(c,
                   "CREATE USER '" + name + "'" + uid + " USER_SECURITY_FILE '" + c.security_file(name) + "'")
            .code;
    };
    ASSERT_EQ(make("ann", ""), yvo_e_ok);
    ASSERT_EQ(make("cat", ""), yvo_e_ok);
    const auto users = run(c, "SHOW USERS");
    ASSERT_EQ(users.code, yvo_e_ok);
    std::vector<std::string> uids;
    for (const auto & row : users.rows)
        uids.push_back(row.at(1) + "=" + row.at(2));
    EXPECT_EQ(uids, (std::vector<std::string>{"ann=100", "bob=12", "cat=101"}));
    execute(c, "GRANT SELECT ON a TO ann");
    EXPECT_EQ(c.grants("a"), (table{{"a", "100", "2", "0"}}));

    EXPECT_EQ(make("dup", " UID 12"), yvo_e_alias_already_exists);
    EXPECT_EQ(make("dup", " UID 101"), yvo_e_alias_already_exists);

    execute(c, "DROP USER 'ann'");
    EXPECT_EQ(c.grants("a"), (table{{"a", "100", "2", "0"}})) << "a grant outlives its user";
    ASSERT_EQ(make("dan", ""), yvo_e_ok);
    EXPECT_EQ(run(c, "SHOW USER 'dan'").rows.at(0).at(2), "100") << "the uid freed comes again";
}

} // namespace YVO_FILE_ID
