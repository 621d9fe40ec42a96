// A table that carries several tags inherits what all of them hand down,
// end to end on secured nodes: taking one tag off, removing it or revoking
// a grant on it leaves the table what the others still hand down, a DENIED
// among it.

#include "secured_cluster.hpp"
#include "statement_rows.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;
using namespace yvo::test_node::secured;

// A table that carries two tags keeps what the one still there hands down
// when the other is taken off or loses its grant: bob (who holds SELECT of
// his own where a case says so) is denied on hr by two tags, or reads it
// through two, or is denied by one and reads through the other.
TEST(kept_tag_grants, a_table_keeps_what_the_tags_it_still_carries_hand_down)
{
    const std::vector<std::string> denied_twice = {
        "ALTER USER 'bob' SET PRIVILEGES SELECT", "ATTACH TAGS 'legal_hold', 'pii' TO hr",
        "GRANT DENIED ON legal_hold TO bob", "GRANT DENIED ON pii TO bob"};
    const std::vector<std::string> read_twice = {"ATTACH TAGS 'a', 'b' TO hr", "GRANT SELECT ON a TO bob",
                                                 "GRANT SELECT ON b TO bob"};
    const std::vector<std::string> denied_and_read = {"ATTACH TAGS 'legal_hold', 'pii' TO hr",
                                                      "GRANT SELECT ON pii TO bob",
                                                      "GRANT DENIED ON legal_hold TO bob"};
    using change = std::function<yvo_error_t(yvo_handle_t)>;
    const auto statement = [](std::string text) {
        return change{[text](yvo_handle_t handle) { return run(handle, text).code; }};
    };
    const struct
    {
        const char * what;
        const std::vector<std::string> & setup;
        change made;
        // Whether bob reads hr before the change and after it.
        yvo_error_t before;
        yvo_error_t read;
        // What SHOW GRANTS ON hr then says bob inherits.
        std::string inherited;
    } cases[] = {
        {"denied twice, one tag detached", denied_twice, statement("DETACH TAGS 'legal_hold' FROM hr"),
         yvo_e_access_denied, yvo_e_access_denied, "1"},
        {"denied twice, one tag's DENIED revoked", denied_twice,
         statement("REVOKE DENIED ON legal_hold FROM bob"), yvo_e_access_denied, yvo_e_access_denied, "1"},
        {"denied twice, one tag set aside", denied_twice,
         [](yvo_handle_t handle) {
             const char * kept[] = {"pii"};
             return yvo_set_tags(handle, "hr", kept, 1);
         },
         yvo_e_access_denied, yvo_e_access_denied, "1"},
        {"denied twice, one tag removed", denied_twice,
         [](yvo_handle_t handle) { return yvo_remove(handle, "legal_hold"); }, yvo_e_access_denied,
         yvo_e_access_denied, "1"},
        {"read twice, one tag detached", read_twice, statement("DETACH TAGS 'a' FROM hr"), yvo_e_ok, yvo_e_ok,
         "2"},
        {"read twice, one tag's SELECT revoked", read_twice, statement("REVOKE SELECT ON a FROM bob"),
         yvo_e_ok, yvo_e_ok, "2"},
        {"read twice, one tag removed", read_twice,
         [](yvo_handle_t handle) { return yvo_remove(handle, "a"); }, yvo_e_ok, yvo_e_ok, "2"},
        {"denied by one, read through the other, the first detached", denied_and_read,
         statement("DETACH TAGS 'legal_hold' FROM hr"), yvo_e_access_denied, yvo_e_ok, "2"},
        {"denied by one, read through the other, the DENIED revoked", denied_and_read,
         statement("REVOKE DENIED ON legal_hold FROM bob"), yvo_e_access_denied, yvo_e_ok, "2"},
        {"denied by one, read through the other, the read one detached", denied_and_read,
         statement("DETACH TAGS 'pii' FROM hr"), yvo_e_access_denied, yvo_e_access_denied, "1"},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        secured_cluster c;
        c.as_admin("CREATE TABLE hr ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
        c.as_admin("INSERT INTO hr ($timestamp, x) VALUES (2024-01-01, 7)");
        for (const auto & setup : one.setup)
            c.as_admin(setup);
        const auto bob = c.user_handle("bob");
        ASSERT_EQ(run(*bob, "SELECT x FROM hr").code, one.before);
        EXPECT_EQ(one.made(c.admin), yvo_e_ok) << yvo::api::test_support::last_error(c.admin).second;
        EXPECT_EQ(run(*bob, "SELECT x FROM hr").code, one.read);
        EXPECT_EQ(run(c.admin, "SHOW GRANTS ON hr").rows, (table{{"hr", "12", "0", one.inherited}}));
    }
}

} // namespace YVO_FILE_ID
