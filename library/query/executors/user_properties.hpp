#pragma once

// SET, DROP and SHOW USER_PROPERTY: the handle's own named texts, sent along
// with its requests when enabled. Nothing changes on the cluster, and
// nothing is undone: items handled before a failure keep their change.

#include "client/handle/node_client_base.hpp"
#include "query/statement/admin_requests.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

#include <string_view>

namespace yvo::query {

// The longest property name or value, in bytes.
inline constexpr std::size_t max_user_property_size = 65535;

// 0, or why a name cannot be set or dropped: empty or invalid UTF-8
// (yvo_e_invalid_argument), too long (yvo_e_alias_too_long), beginning with
// "$" or ".." (yvo_e_reserved_alias).
yvo_error_t check_user_property_name(std::string_view name) noexcept;
// 0, or why a value cannot be set (the same codes; no reserved form).
yvo_error_t check_user_property_value(std::string_view value) noexcept;

struct execute_set_user_properties
{
    client::node_client_base & client;
    const set_user_properties_request & request;

    yvo_error_t execute();
};

struct execute_drop_user_properties
{
    client::node_client_base & client;
    const drop_user_properties_request & request;

    yvo_error_t execute();
};

// Rows ("property", "value") of "$none", one per name, as spelled.
struct execute_show_user_properties
{
    client::node_client_base & client;
    const show_user_properties_request & request;
    intermediate_results & results;

    yvo_error_t execute();
};

} // namespace yvo::query
