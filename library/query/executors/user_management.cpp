#include "query/executors/user_management.hpp"

#include "auth/file_io.hpp"
#include "client/admin/users.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "util/sys/file_replacement.hpp"

namespace yvo::query {

namespace {

// Whether the credentials may go to `path`: nothing there yet, or a regular
// file (never followed through a link), checked before anything is sent.
bool is_credential_target(const std::string & path)
{
    return !path.empty() && !sys::check_replacement_target(path, false);
}

} // namespace

yvo_error_t execute_create_user::execute()
{
    if (!is_credential_target(request.security_file)) return yvo_e_invalid_argument;
    // The document's bytes are wiped when it goes, on every path.
    const auto [credentials, status] =
        client::add_user(client, request.name, request.uid, request.disabled != 0, request.superuser != 0,
                         request.privileges);
    if (client::is_failure(status)) return status;
    return client::map_error(io::write_string_to_file(request.security_file, credentials.text()),
                             yvo_e_origin_system_local);
}

yvo_error_t execute_drop_user::execute()
{
    return client::drop_user(client, request.names);
}

yvo_error_t execute_alter_user::execute()
{
    return client::alter_user(client, request.names, request.command, request.privileges, request.superuser,
                              request.disabled);
}

} // namespace yvo::query
