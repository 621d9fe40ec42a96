#pragma once

// The records of the administration statements: users and their
// privileges, user properties, tags, the SHOW statements, REVOKE and RELOAD
// USER CONFIG.

#include "language/parse/table_sources.hpp"
#include "records/entries/privilege.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yvo::query::ast {

struct user_property_assignment
{
    std::string name;
    std::string value;

    friend bool operator==(const user_property_assignment &, const user_property_assignment &) = default;
};

struct parsed_set_user_properties
{
    std::vector<user_property_assignment> assignments;
};

struct parsed_show_user_properties
{
    std::vector<std::string> keys;
};

struct parsed_drop_user_properties
{
    std::vector<std::string> keys;
};

struct parsed_create_user
{
    std::string user_name;
    std::optional<std::uint32_t> uid;
    std::string user_security_file;
    auth::privilege privileges{};
    bool superuser{false};
    bool disabled{false};
};

struct parsed_alter_user
{
    std::vector<std::string> user_names;
    auth::user_privileges_cmd command{auth::user_privileges_cmd::SET};
    auth::privilege privileges{};
    std::optional<bool> superuser;
    std::optional<bool> disabled;
};

// SHOW USERS (no names) and SHOW USER 'name', ...
struct parsed_show_users
{
    std::vector<std::string> user_names;
};

struct parsed_drop_user
{
    std::vector<std::string> user_names;
};

// Empty: reload the configuration the nodes hold.
struct parsed_reload_user_config
{
    std::string filename;
};

struct parsed_get_tags
{
    table_source_list tables;
};

struct parsed_attach_tags
{
    std::vector<std::string> tags;
    table_source_list tables;
};

struct parsed_detach_tags
{
    std::vector<std::string> tags;
    table_source_list tables;
};

struct parsed_show_disk_usage
{
    table_source_list tables;
};

struct parsed_show_grants
{
    table_source_list tables;
};

struct parsed_show_table
{
    table_source_list tables;
};

// 0: no LIMIT.
struct parsed_show_tables
{
    std::uint64_t max_count{0};
};

struct parsed_revoke
{
    auth::privilege privileges{};
    table_source_list targets;
    std::vector<std::string> grantees;
};

} // namespace yvo::query::ast
