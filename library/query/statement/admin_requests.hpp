#pragma once

// The executor-facing forms of the user, grant, tag and SHOW statements and
// of RELOAD USER CONFIG. They are thin: a few values copied from the parsed
// statement, or references into the prerequest (its transaction token and
// the entries preparation resolved), which outlives the request. Every
// `initialize` returns 0 and appends no message.

#include "client/requests/transaction_token.hpp"
#include "language/parse/admin_statements.hpp"
#include "language/parse/data_statements.hpp"
#include "query/statement/error_trace.hpp"
#include "query/statement/prerequest.hpp"
#include "records/entries/alias.hpp"
#include "records/entries/privilege.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yvo::query {

// The entries a statement works on, as preparation resolved them.
struct entries_request
{
    const client::transaction_token * transaction = nullptr;
    const table_map * tables = nullptr;

    template <typename Statement>
    yvo_error_t initialize(const Statement &, const prerequest & prepared, error_trace &)
    {
        transaction = &prepared.token;
        tables = &prepared.tables;
        return yvo_e_ok;
    }
};

struct show_grants_request : entries_request
{
};
// Initialised from the SHOW GRANTS made of the SHOW DISK_USAGE statement.
struct show_disk_usage_request : entries_request
{
};
struct show_table_request : entries_request
{
};
struct get_tags_request : entries_request
{
};

struct privileges_request
{
    const client::transaction_token * transaction = nullptr;
    const table_map * tables = nullptr;
    const std::vector<std::string> * grantees = nullptr;
    auth::privilege privileges{};

    template <typename Statement>
    yvo_error_t initialize(const Statement & statement, const prerequest & prepared, error_trace &)
    {
        transaction = &prepared.token;
        tables = &prepared.tables;
        grantees = &statement.grantees;
        privileges = statement.privileges;
        return yvo_e_ok;
    }
};

struct grant_request : privileges_request
{
};
struct revoke_request : privileges_request
{
};

struct show_tables_request
{
    // 0: no limit.
    std::int64_t limit = 0;

    yvo_error_t initialize(const ast::parsed_show_tables & statement, const prerequest &, error_trace &);
};

struct reload_user_config_request
{
    // Empty: the nodes reload the configuration they hold.
    std::string file;

    yvo_error_t initialize(const ast::parsed_reload_user_config & statement, const prerequest &,
                           error_trace &);
};

struct tags_request
{
    const table_map * tables = nullptr;
    // One per tag of the statement, in its order, repeats kept.
    std::vector<yvo::alias<>> tags;

    template <typename Statement>
    yvo_error_t initialize(const Statement & statement, const prerequest & prepared, error_trace &)
    {
        tables = &prepared.tables;
        tags.clear();
        tags.reserve(statement.tags.size());
        for (const std::string & tag : statement.tags)
            tags.push_back(make_alias(tag));
        return yvo_e_ok;
    }
};

struct attach_tags_request : tags_request
{
};
struct detach_tags_request : tags_request
{
};

struct create_user_request
{
    // The uid of a user created without one.
    static constexpr std::uint32_t no_uid = 0xFFFFFFFFu;

    std::string name;
    std::uint32_t uid = no_uid;
    std::uint8_t superuser = 0;
    std::uint8_t disabled = 0;
    auth::privilege privileges{};
    std::string security_file;

    yvo_error_t initialize(const ast::parsed_create_user & statement, const prerequest &, error_trace &);
};

struct alter_user_request
{
    std::vector<std::string> names;
    auth::user_privileges_cmd command = auth::user_privileges_cmd::SET;
    auth::privilege privileges{};
    std::optional<bool> superuser;
    std::optional<bool> disabled;

    yvo_error_t initialize(const ast::parsed_alter_user & statement, const prerequest &, error_trace &);
};

struct names_request
{
    std::vector<std::string> names;
};

struct drop_user_request : names_request
{
    yvo_error_t initialize(const ast::parsed_drop_user & statement, const prerequest &, error_trace &);
};
struct show_users_request : names_request
{
    yvo_error_t initialize(const ast::parsed_show_users & statement, const prerequest &, error_trace &);
};
struct show_user_properties_request : names_request
{
    yvo_error_t initialize(const ast::parsed_show_user_properties & statement, const prerequest &,
                           error_trace &);
};
struct drop_user_properties_request : names_request
{
    yvo_error_t initialize(const ast::parsed_drop_user_properties & statement, const prerequest &,
                           error_trace &);
};

struct set_user_properties_request
{
    std::vector<ast::user_property_assignment> assignments;

    yvo_error_t initialize(const ast::parsed_set_user_properties & statement, const prerequest &,
                           error_trace &);
};

} // namespace yvo::query
