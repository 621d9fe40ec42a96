#include "query/statement/admin_requests.hpp"

namespace yvo::query {

yvo_error_t show_tables_request::initialize(const ast::parsed_show_tables & statement, const prerequest &,
                                            error_trace &)
{
    // The count travels as the signed count of the listing, which refuses a
    // negative one before anything is sent.
    limit = static_cast<std::int64_t>(statement.max_count);
    return yvo_e_ok;
}

yvo_error_t reload_user_config_request::initialize(const ast::parsed_reload_user_config & statement,
                                                   const prerequest &, error_trace &)
{
    file = statement.filename;
    return yvo_e_ok;
}

yvo_error_t create_user_request::initialize(const ast::parsed_create_user & statement, const prerequest &,
                                            error_trace &)
{
    name = statement.user_name;
    uid = statement.uid.value_or(no_uid);
    superuser = statement.superuser ? 1 : 0;
    disabled = statement.disabled ? 1 : 0;
    privileges = statement.privileges;
    security_file = statement.user_security_file;
    return yvo_e_ok;
}

yvo_error_t alter_user_request::initialize(const ast::parsed_alter_user & statement, const prerequest &,
                                           error_trace &)
{
    names = statement.user_names;
    command = statement.command;
    privileges = statement.privileges;
    superuser = statement.superuser;
    disabled = statement.disabled;
    return yvo_e_ok;
}

yvo_error_t drop_user_request::initialize(const ast::parsed_drop_user & statement, const prerequest &,
                                          error_trace &)
{
    names = statement.user_names;
    return yvo_e_ok;
}

yvo_error_t show_users_request::initialize(const ast::parsed_show_users & statement, const prerequest &,
                                           error_trace &)
{
    names = statement.user_names;
    return yvo_e_ok;
}

yvo_error_t show_user_properties_request::initialize(const ast::parsed_show_user_properties & statement,
                                                     const prerequest &, error_trace &)
{
    names = statement.keys;
    return yvo_e_ok;
}

yvo_error_t drop_user_properties_request::initialize(const ast::parsed_drop_user_properties & statement,
                                                     const prerequest &, error_trace &)
{
    names = statement.keys;
    return yvo_e_ok;
}

yvo_error_t set_user_properties_request::initialize(const ast::parsed_set_user_properties & statement,
                                                    const prerequest &, error_trace &)
{
    assignments = statement.assignments;
    return yvo_e_ok;
}

} // namespace yvo::query
