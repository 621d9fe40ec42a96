// The privileges a secured node checks, end to end: each kind of statement
// (and the pushes, the bulk reader and the administration calls) made by the
// user bob on the administrator's table t or the cluster, with the right needed given to bob in one of
// several ways or taken away again. A refused request answers "access
// denied" and leaves the rows, the tables, the users and the grants as they
// were.

#include "secured_cluster.hpp"
#include "statement_rows.hpp"

#include "node/stores/backup_file.hpp"
#include "support/temporary_folder.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;
using namespace yvo::test_node::secured;
using yvo::api::test_support::open_handle;

// What a statement kind does as bob; its code.
using attempt = yvo_error_t (*)(secured_cluster &, yvo_handle_t);

yvo_error_t statement(yvo_handle_t handle, const std::string & text)
{
    return run(handle, text).code;
}

yvo_error_t push_one_row(secured_cluster &, yvo_handle_t handle)
{
    const yvo_timespec_t stamps[] = {{1'704'326'400, 0}};
    const std::int64_t values[] = {4};
    const yvo_exp_batch_push_column_t columns[] = {{"x", yvo_ts_column_int64, values}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {1, 1, stamps, columns};
    return yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, nullptr, 1);
}

// A push that replaces the rows of 2024-01-01 to 2024-01-03 by one row:
// it erases rows as a DELETE does.
yvo_error_t push_truncating(secured_cluster &, yvo_handle_t handle)
{
    const yvo_timespec_t stamps[] = {{1'704'067'200, 0}};
    const std::int64_t values[] = {9};
    const yvo_exp_batch_push_column_t columns[] = {{"x", yvo_ts_column_int64, values}};
    const yvo_ts_range_t ranges[] = {{{1'704'067'200, 0}, {1'704'326'400, 0}}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {1, 1, stamps, columns};
    table.truncate_ranges = ranges;
    table.truncate_range_count = 1;
    return yvo_exp_batch_push(handle, yvo_exp_batch_push_truncate, &table, nullptr, 1);
}

yvo_error_t purge_everything(secured_cluster &, yvo_handle_t handle)
{
    return yvo_purge_all(handle, 60'000);
}

yvo_error_t trim_every_entry(secured_cluster &, yvo_handle_t handle)
{
    return yvo_trim_all(handle, 0, 60'000);
}

yvo_error_t compact_the_cluster(secured_cluster &, yvo_handle_t handle)
{
    return yvo_cluster_compact(handle, nullptr);
}

std::string first_node(secured_cluster & c)
{
    const auto node = c.nodes.endpoint(0);
    return fmt::format("{}:{}", node.address().to_string(), node.port());
}

yvo_error_t stop_first_node(secured_cluster & c, yvo_handle_t handle)
{
    return yvo_node_stop(handle, first_node(c).c_str(), "maintenance");
}

// A direct call to the first node: a backup into a folder of its own, or a
// read of an entry.
template <bool backs_up> yvo_error_t direct_call(secured_cluster & c, yvo_handle_t handle)
{
    const yvo_direct_handle_t direct = yvo_direct_connect(handle, first_node(c).c_str());
    if (direct == nullptr) return yvo_e_connection_refused;
    yvo_error_t code = yvo_e_ok;
    if (backs_up) {
        const auto folder = yvo::test::make_temporary_folder("privileged-backup");
        code = yvo_direct_node_backup(direct, folder.c_str(), nullptr);
        const bool made = std::filesystem::exists(folder / yvo::test_node::complete_backup_name);
        EXPECT_EQ(made, code == yvo_e_ok);
        std::filesystem::remove_all(folder);
    } else {
        std::int64_t value = 0;
        code = yvo_direct_int_get(direct, "counter", &value);
        if (code == yvo_e_alias_not_found) code = yvo_e_ok;
    }
    yvo_direct_close(direct);
    return code;
}

yvo_error_t bulk_read(secured_cluster &, yvo_handle_t handle)
{
    const yvo_bulk_reader_table_t table{"t", nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    const yvo_error_t code = yvo_bulk_reader_fetch(handle, nullptr, 0, &table, 1, &reader);
    if (reader != nullptr) yvo_release(handle, reader);
    return code;
}

template <const char * text> yvo_error_t query(secured_cluster &, yvo_handle_t handle)
{
    return statement(handle, text);
}

template <const char * name, const char * clauses>
yvo_error_t create_user(secured_cluster &, yvo_handle_t handle)
{
    return statement(handle, fmt::format("CREATE USER '{}' UID 20 USER_SECURITY_FILE '{}'{}", name,
                                         temp_file(name), clauses));
}

constexpr char select_rows[] = "SELECT x FROM t";
constexpr char count_rows[] = "SELECT count(x) FROM t";
constexpr char insert_row[] = "INSERT INTO t ($timestamp, x) VALUES (2024-01-04, 4)";
constexpr char update_rows[] = "UPDATE t SET x = 0";
constexpr char delete_where[] = "DELETE FROM t WHERE x > 1";
constexpr char delete_all[] = "DELETE FROM t";
constexpr char drop_table[] = "DROP TABLE t";
constexpr char add_column[] = "ALTER TABLE t ADD y INT64";
constexpr char create_table[] = "CREATE TABLE u ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d";
constexpr char trim_table[] = "TRIM TABLE t";
constexpr char repair_table[] = "REPAIR TABLE t";
constexpr char nuke_bucket[] = "NUKE BUCKET WITH OFFSET 1704067200000 FROM TABLE t";
constexpr char show_grants[] = "SHOW GRANTS ON t";
constexpr char show_users[] = "SHOW USERS";
constexpr char disk_usage[] = "SHOW DISK_USAGE ON t";
constexpr char grant_select[] = "GRANT SELECT ON t TO carol";
constexpr char revoke_select[] = "REVOKE SELECT ON t FROM carol";
constexpr char dave[] = "dave";
constexpr char erin[] = "erin";
constexpr char fred[] = "fred";
constexpr char plain[] = "";
constexpr char with_all[] = " PRIVILEGES ALL";
constexpr char with_superuser[] = " SUPERUSER";

// A kind of request, the privileges bob needs for it, whether they can be
// held on the table (else they are bob's own only), one privilege that
// does not do, and whether others than `needed` do too (so that every
// privilege but `needed` may allow it).
struct request_kind
{
    const char * name;
    attempt make;
    std::string needed;
    bool on_table;
    std::string other;
    bool others_allow = false;
};

const std::vector<request_kind> & kinds()
{
    static const std::vector<request_kind> all = {
        {"SELECT", query<select_rows>, "SELECT", true, "INSERT"},
        {"SELECT count", query<count_rows>, "SELECT", true, "INSERT"},
        {"bulk reader", bulk_read, "SELECT", true, "DELETE"},
        {"INSERT", query<insert_row>, "INSERT", true, "SELECT"},
        {"push", push_one_row, "INSERT", true, "UPDATE"},
        // It erases the rows of its ranges: a loader given INSERT alone
        // does not.
        {"truncating push", push_truncating, "INSERT, DELETE", true, "INSERT"},
        {"UPDATE", query<update_rows>, "UPDATE", true, "INSERT"},
        {"DELETE WHERE", query<delete_where>, "DELETE", true, "UPDATE"},
        {"DELETE", query<delete_all>, "DELETE", true, "DROP"},
        {"DROP TABLE", query<drop_table>, "DROP", true, "DELETE"},
        {"ADD COLUMN", query<add_column>, "ALTER", true, "CREATE"},
        {"TRIM TABLE", query<trim_table>, "ALTER", true, "DELETE"},
        {"REPAIR TABLE", query<repair_table>, "ALTER", true, "SELECT"},
        {"NUKE BUCKET", query<nuke_bucket>, "DROP", true, "DELETE"},
        // Or SET_ACL, or GRANT: those who may change the list.
        {"SHOW GRANTS", query<show_grants>, "GET_ACL", true, "SELECT", true},
        {"SHOW USERS", query<show_users>, "USER_MANAGE", false, "SYSTEM"},
        {"SHOW DISK_USAGE", query<disk_usage>, "SELECT", true, "INSERT"},
        // The cluster's and a node's administration.
        {"purge", purge_everything, "SYSTEM", false, "USER_MANAGE"},
        {"trim of every entry", trim_every_entry, "SYSTEM", false, "ALTER"},
        {"compaction", compact_the_cluster, "SYSTEM", false, "DELETE"},
        {"node backup", direct_call<true>, "SYSTEM", false, "SELECT"},
        {"direct read", direct_call<false>, "SYSTEM", false, "SELECT"},
        {"node stop", stop_first_node, "SYSTEM", false, "DROP"},
        {"GRANT", query<grant_select>, "GRANT, SELECT", true, "SELECT"},
        {"REVOKE", query<revoke_select>, "GRANT", true, "SELECT"},
        {"CREATE TABLE", query<create_table>, "CREATE", false, "ALTER"},
        {"CREATE USER", create_user<dave, plain>, "USER_MANAGE", false, "SYSTEM"},
        // A user gives no privilege it does not hold, and only a superuser
        // makes a superuser.
        {"CREATE USER with ALL", create_user<erin, with_all>, "ALL", false, "USER_MANAGE"},
        {"CREATE USER SUPERUSER", create_user<fred, with_superuser>, "", false, "ALL"},
    };
    return all;
}

// How bob came to hold `p` or lost it, as the administrator's statements;
// whether bob may then make the request.
struct route
{
    const char * name;
    std::vector<std::string> (*statements)(const request_kind &);
    bool allowed;
    bool table_only;
};

std::vector<std::string> nothing(const request_kind &)
{
    return {};
}

std::vector<std::string> another_privilege(const request_kind & kind)
{
    if (kind.on_table) return {"GRANT " + kind.other + " ON t TO bob"};
    return {"ALTER USER 'bob' SET PRIVILEGES " + kind.other};
}

std::vector<std::string> granted(const request_kind & kind)
{
    return {"GRANT " + kind.needed + " ON t TO bob"};
}

std::vector<std::string> through_tag(const request_kind & kind)
{
    return {"ATTACH TAGS 'tg' TO t", "GRANT " + kind.needed + " ON tg TO bob"};
}

std::vector<std::string> tag_granted_before_attaching(const request_kind & kind)
{
    return {"ATTACH TAGS 'tg' TO u0", "GRANT " + kind.needed + " ON tg TO bob", "ATTACH TAGS 'tg' TO t"};
}

std::vector<std::string> tag_detached(const request_kind & kind)
{
    auto out = through_tag(kind);
    out.push_back("DETACH TAGS 'tg' FROM t");
    return out;
}

std::vector<std::string> tag_revoked(const request_kind & kind)
{
    auto out = through_tag(kind);
    out.push_back("REVOKE " + kind.needed + " ON tg FROM bob");
    return out;
}

std::vector<std::string> revoked(const request_kind & kind)
{
    return {"GRANT " + kind.needed + " ON t TO bob", "REVOKE " + kind.needed + " ON t FROM bob"};
}

std::vector<std::string> own(const request_kind & kind)
{
    if (kind.needed.empty()) return {"ALTER USER 'bob' SET PRIVILEGES ALL"};
    return {"ALTER USER 'bob' SET PRIVILEGES " + kind.needed};
}

std::vector<std::string> own_dropped(const request_kind & kind)
{
    return {"ALTER USER 'bob' SET PRIVILEGES ALL", "ALTER USER 'bob' DROP PRIVILEGES " + kind.needed};
}

std::vector<std::string> granted_then_denied(const request_kind & kind)
{
    auto out = kind.on_table ? granted(kind) : own(kind);
    if (kind.on_table) out.push_back("ATTACH TAGS 'tg' TO t");
    if (kind.on_table) out.push_back("GRANT " + kind.needed + " ON tg TO bob");
    out.push_back("ALTER USER 'bob' SET PRIVILEGES DENIED");
    return out;
}

std::vector<std::string> denied_on_the_table(const request_kind &)
{
    return {"ALTER USER 'bob' SET PRIVILEGES ALL", "GRANT DENIED ON t TO bob"};
}

const std::vector<route> & routes()
{
    static const std::vector<route> all = {
        {"no privilege", nothing, false, false},
        {"another privilege", another_privilege, false, false},
        {"granted on the table", granted, true, true},
        {"through a tag", through_tag, true, true},
        {"through a tag granted before it was attached", tag_granted_before_attaching, true, true},
        {"after DETACH TAGS", tag_detached, false, true},
        {"after REVOKE on the tag", tag_revoked, false, true},
        {"after REVOKE", revoked, false, true},
        {"its own privileges", own, true, false},
        {"its own privileges dropped", own_dropped, false, false},
        {"after SET PRIVILEGES DENIED", granted_then_denied, false, false},
        {"DENIED granted on the table", denied_on_the_table, false, true},
    };
    return all;
}

// The superuser case has no privilege set that allows it but a superuser's.
bool applies(const request_kind & kind, const route & way)
{
    if (way.table_only && !kind.on_table) return false;
    if (kind.others_allow && way.statements == own_dropped) return false;
    if (kind.needed.empty()) return !way.allowed && way.statements != own_dropped;
    return true;
}

TEST(privileges, each_request_kind_is_checked_against_what_the_user_holds)
{
    for (const auto & kind : kinds())
        for (const auto & way : routes()) {
            if (!applies(kind, way)) continue;
            SCOPED_TRACE(fmt::format("{}, {}", kind.name, way.name));
            secured_cluster c;
            c.as_admin("CREATE TABLE u0 ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
            const auto bob = c.user_handle("bob");
            for (const auto & setup : way.statements(kind))
                c.as_admin(setup);
            const snapshot before = c.state();
            const yvo_error_t code = kind.make(c, *bob);
            if (way.allowed) {
                EXPECT_EQ(code, yvo_e_ok) << yvo::api::test_support::last_error(*bob).second;
                continue;
            }
            EXPECT_EQ(code, yvo_e_access_denied) << yvo::api::test_support::last_error(*bob).second;
            EXPECT_TRUE(c.state() == before);
        }
}

// A tag hands down what its list holds to the tables it is attached to: a
// user attaches a tag to a table, or detaches one from it, only with SET_ACL
// there, and hands down no privilege it does not hold there itself. So a
// user without rights on a table never reads it through a tag it holds
// SELECT on, nor sheds a DENIED the table inherits.
TEST(privileges, tags_hand_out_no_right_to_the_user_who_links_them)
{
    const struct
    {
        const char * what;
        std::vector<std::string> setup;
        std::string statement;
        yvo_error_t code;
    } cases[] = {
        {"no right on the table", {}, "ATTACH TAGS 'readers' TO vault", yvo_e_access_denied},
        {"SET_ACL without SELECT",
         {"GRANT SET_ACL ON vault TO bob"},
         "ATTACH TAGS 'readers' TO vault",
         yvo_e_access_denied},
        {"SET_ACL and SELECT",
         {"GRANT SET_ACL, SELECT ON vault TO bob"},
         "ATTACH TAGS 'readers' TO vault",
         yvo_e_ok},
        {"a DENIED the table inherits",
         {"GRANT SET_ACL, SELECT ON vault TO bob", "ATTACH TAGS 'walls' TO vault",
          "GRANT DENIED ON walls TO bob"},
         "DETACH TAGS 'walls' FROM vault",
         yvo_e_access_denied},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        secured_cluster c;
        c.as_admin("CREATE TABLE vault ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
        c.as_admin("INSERT INTO vault ($timestamp, x) VALUES (2024-01-01, 7)");
        c.as_admin("ATTACH TAGS 'readers' TO t");
        c.as_admin("GRANT SELECT ON readers TO bob");
        const auto bob = c.user_handle("bob");
        for (const auto & setup : one.setup)
            c.as_admin(setup);
        const answer before = run(c.admin, "SHOW GRANTS ON vault");
        const auto out = run(*bob, one.statement);
        EXPECT_EQ(out.code, one.code) << out.message;
        if (one.code == yvo_e_ok) {
            EXPECT_EQ(run(*bob, "SELECT x FROM vault").rows, (table{{"7"}}));
            continue;
        }
        EXPECT_EQ(run(c.admin, "SHOW GRANTS ON vault").rows, before.rows);
        EXPECT_EQ(run(*bob, "SELECT x FROM vault").code, yvo_e_access_denied);
    }
}

// A table made by a user who is no superuser is that user's: it holds every
// privilege on it, and the others none.
TEST(privileges, the_maker_of_a_table_holds_it)
{
    secured_cluster c;
    c.as_admin("ALTER USER 'carol' SET PRIVILEGES CREATE");
    const auto carol = c.user_handle("carol");
    const auto bob = c.user_handle("bob");
    for (const std::string made :
         {"CREATE TABLE o ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d",
          "INSERT INTO o ($timestamp, x) VALUES (2024-01-01, 1), (2024-01-02, 2)", "UPDATE o SET x = 5"}) {
        const auto out = run(*carol, made);
        EXPECT_EQ(out.code, yvo_e_ok) << made << ": " << out.message;
    }
    EXPECT_EQ(run(c.admin, "SHOW GRANTS ON o").rows, (table{{"o", "13", "32766", "0"}}));
    // The statement's message where it has one, then what was refused; the
    // last error gives the node's refusal, then those lines.
    const struct
    {
        std::string statement;
        std::string message;
    } refused[] = {
        {"SELECT x FROM o", "User 'bob' lacks SELECT on table 'o'."},
        {"INSERT INTO o ($timestamp, x) VALUES (2024-01-03, 3)", "User 'bob' lacks INSERT on table 'o'."},
        {"DELETE FROM o", "Could not delete from table 'o'.\nUser 'bob' lacks DELETE on table 'o'."},
        {"DROP TABLE o", "Could not drop table 'o'.\nUser 'bob' lacks DROP on entry 'o'."},
        {"GRANT SELECT ON o TO bob",
         "User 'bob' may not change the grants on entry 'o': that needs GRANT there, every privilege given "
         "(SELECT) held there and, on a tag, SET_ACL on each entry the tag marks."},
        // The reader's refused shard listing is the refusal alone.
        {"COPY (SELECT $timestamp, x FROM o) INTO '" + temp_file("copied") + "' FORMAT CSV",
         "User 'bob' lacks SELECT on table 'o'."},
    };
    for (const auto & [statement, message] : refused) {
        const auto out = run(*bob, statement);
        EXPECT_EQ(out.code, yvo_e_access_denied) << statement << ": " << out.message;
        EXPECT_EQ(out.message, message) << statement;
        EXPECT_EQ(yvo::api::test_support::last_error(*bob).second,
                  "at yvo_query: Access to the entry has been denied.\n" + message)
            << statement;
    }
    EXPECT_EQ(c.nodes.tables().names(), (std::vector<std::string>{"o", "t"}));
    EXPECT_EQ(run(*carol, "SELECT x FROM o").rows, (table{{"5"}, {"5"}}));
    EXPECT_EQ(run(*carol, "DROP TABLE o").code, yvo_e_ok);
}

} // namespace YVO_FILE_ID
