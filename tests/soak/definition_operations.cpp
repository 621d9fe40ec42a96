// The operations that define tables and users.

#include "soak/operations.hpp"

#include <fmt/format.h>

#include <set>

namespace yvo::soak {

namespace {

// The names the model holds in `state`, of tables or users.
template <typename Map> std::vector<std::string> names_in(const Map & map, presence state)
{
    std::vector<std::string> out;
    for (const auto & [name, value] : map)
        if (value == state) out.push_back(name);
    return out;
}

} // namespace

namespace {

std::string creation_text(const std::string & table)
{
    return fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, v INT64, u INT64) SHARD_SIZE = 10s", table);
}

} // namespace

operation_result create_table(soak_context & context, std::uint64_t)
{
    const auto table = table_to_create(context);
    operation_result out;
    out.kind = "CREATE TABLE";
    out.statement = creation_text(table);
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = claimed_by(out.reply.code);
    context.model.create_table(table, out.claimed);
    return out;
}

// The table and its three tags in one transaction: made with every tag once
// (a success), not made (a failure), or an unknown outcome whose message
// names ('tag') each tag the table may lack.
operation_result create_table_with_tags(soak_context & context, std::uint64_t)
{
    const auto table = table_to_create(context);
    std::set<std::string> tags;
    std::string listed;
    for (const char * suffix : {"a", "b", "c"}) {
        tags.insert(table + ".tag_" + suffix);
        listed += fmt::format("{}'{}.tag_{}'", listed.empty() ? "" : ", ", table, suffix);
    }
    operation_result out;
    out.kind = "CREATE TABLE WITH TAGS";
    out.statement = fmt::format("{} WITH TAGS = [{}]", creation_text(table), listed);
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = claimed_by(out.reply.code);
    std::set<std::string> named_missing;
    for (const auto & tag : tags)
        if (out.reply.message.find("'" + tag + "'") != std::string::npos) named_missing.insert(tag);
    // A rollback some node has not confirmed goes out later and takes back
    // what nobody wrote over since: a table another client wrote into
    // meanwhile stays, without the tags the rollback took.
    if (out.reply.message.find("not confirmed the rollback") != std::string::npos) named_missing = tags;
    context.model.create_table_with_tags(table, out.claimed, tags, named_missing);
    return out;
}

operation_result drop_table(soak_context & context, std::uint64_t)
{
    const auto present = present_tables(context);
    if (present.size() < 2) return nothing_to_do("DROP TABLE");
    const auto table = context.chance.pick(present);
    operation_result out;
    out.kind = "DROP TABLE";
    out.statement = fmt::format("DROP TABLE {}", table);
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = claimed_by(out.reply.code);
    context.model.drop_table(table, out.claimed);
    return out;
}

operation_result add_column(soak_context & context, std::uint64_t number)
{
    const auto present = present_tables(context);
    if (present.empty()) return nothing_to_do("ALTER TABLE ADD");
    const auto table = context.chance.pick(present);
    const auto column = fmt::format("c{}", number);
    operation_result out;
    out.kind = "ALTER TABLE ADD";
    out.statement = fmt::format("ALTER TABLE {} ADD {} INT64", table, column);
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = claimed_by(out.reply.code);
    context.model.add_column(table, column, out.claimed);
    return out;
}

operation_result drop_column(soak_context & context, std::uint64_t)
{
    const auto present = present_tables(context);
    if (present.empty()) return nothing_to_do("ALTER TABLE DROP COLUMN");
    const auto table = context.chance.pick(present);
    const auto columns = names_in(context.model.table(table).added_columns, presence::present);
    if (columns.empty()) return nothing_to_do("ALTER TABLE DROP COLUMN");
    const auto column = context.chance.pick(columns);
    operation_result out;
    out.kind = "ALTER TABLE DROP COLUMN";
    out.statement = fmt::format("ALTER TABLE {} DROP COLUMN {}", table, column);
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = claimed_by(out.reply.code);
    context.model.drop_column(table, column, out.claimed);
    return out;
}

operation_result create_user(soak_context & context, std::uint64_t number)
{
    const auto name = fmt::format("su{}", number);
    const auto key_file = context.folder / (name + ".json");
    operation_result out;
    out.kind = "CREATE USER";
    out.statement =
        fmt::format("CREATE USER '{}' USER_SECURITY_FILE '{}' PRIVILEGES SELECT", name, key_file.string());
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = claimed_by(out.reply.code);
    context.model.set_user(name, true, out.claimed);
    std::error_code error;
    const bool written = std::filesystem::exists(key_file, error);
    if (out.claimed == outcome::applied && !written)
        out.problems.push_back(
            fmt::format("CREATE USER answered success and wrote no key file {}", key_file.string()));
    if (out.claimed == outcome::not_applied && written)
        out.problems.push_back(fmt::format("CREATE USER failed and left its key file {}", key_file.string()));
    return out;
}

operation_result drop_user(soak_context & context, std::uint64_t)
{
    const auto users = names_in(context.model.users(), presence::present);
    if (users.empty()) return nothing_to_do("DROP USER");
    const auto name = context.chance.pick(users);
    operation_result out;
    out.kind = "DROP USER";
    out.statement = fmt::format("DROP USER '{}'", name);
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = claimed_by(out.reply.code);
    context.model.set_user(name, false, out.claimed);
    return out;
}

// GRANT and REVOKE of SELECT and INSERT: the model keeps what each claims,
// and the read back compares it with SHOW GRANTS.
operation_result change_grant(soak_context & context, bool granting)
{
    const char * kind = granting ? "GRANT" : "REVOKE";
    const auto users = names_in(context.model.users(), presence::present);
    const auto present = present_tables(context);
    if (users.empty() || present.empty()) return nothing_to_do(kind);
    const auto table = context.chance.pick(present);
    const auto user = context.chance.pick(users);
    operation_result out;
    out.kind = kind;
    out.statement = granting ? fmt::format("GRANT SELECT, INSERT ON {} TO {}", table, user)
                             : fmt::format("REVOKE SELECT, INSERT ON {} FROM {}", table, user);
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = claimed_by(out.reply.code);
    context.model.set_grant(table, user, granting, out.claimed);
    return out;
}

operation_result grant(soak_context & context, std::uint64_t)
{
    return change_grant(context, true);
}

operation_result revoke(soak_context & context, std::uint64_t)
{
    return change_grant(context, false);
}

} // namespace yvo::soak
