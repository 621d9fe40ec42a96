#include "query/executors/user_management.hpp"

#include "client/admin/users.hpp"
#include "errors/result_code.hpp"
#include "util/sys/file_replacement.hpp"
#include "util/sys/write_all.hpp"

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace yvo::query {

namespace {

// A key file that cannot be written is this machine's failure, whatever
// number the system gave: ENOENT must not read as a host that cannot be
// resolved, nor EFBIG as anything but a local call that failed.
yvo_error_t key_file_failure(error_trace & errors, std::string_view doing, const std::string & path,
                             int error)
{
    errors.append_error("Cannot {} the user security file '{}': {}; no user was created.", doing, path,
                        sys::replacement_error_text(error));
    return error == ENOMEM ? yvo_e_no_memory_local : yvo_e_system_local;
}

// Whether the credentials may go to `path`: nothing there yet, or a regular
// file (never followed through a link), checked before anything is written.
yvo_error_t refuse_key_file_target(error_trace & errors, const std::string & path)
{
    if (path.empty()) {
        errors.append_error("CREATE USER needs a user security file: the path is empty.");
        return yvo_e_invalid_argument;
    }
    const sys::file_refusal refused = sys::check_replacement_target(path, false);
    if (!refused) return yvo_e_ok;
    if (refused.what == sys::file_refusal::kind::system)
        return key_file_failure(errors, "open", path, refused.stands_for());
    const std::string reason =
        refused.what == sys::file_refusal::kind::symbolic_link
            ? std::string{"it is a symbolic link, and CREATE USER does not write through one"}
            : refused.reason();
    errors.append_error("Cannot write the user security file '{}': {}; no user was created.", path, reason);
    return yvo_e_invalid_argument;
}

// Whether a failed user change may have been carried out by some node: it
// is sent to every node at once, and only a node's own refusal (an
// operation, input or local failure) says that nothing changed; a lost or
// garbled answer, a node that failed or could not be reached while the
// others had the request, may leave the change made elsewhere.
bool may_have_reached_some_node(yvo_error_t code) noexcept
{
    const auto origin = client::error_origin(code);
    return origin == yvo_e_origin_protocol || origin == yvo_e_origin_connection ||
           origin == yvo_e_origin_system_remote;
}

} // namespace

yvo_error_t execute_create_user::execute()
{
    const std::string & path = request.security_file;
    if (const yvo_error_t refused = refuse_key_file_target(results.errors, path); client::is_failure(refused))
        return refused;
    // The file takes its name before the user exists; until the cluster
    // answers, the file it replaced keeps a second name, to be put back if
    // the user is refused.
    // The locks another local user holds on the folder (or on the file it
    // replaces) are waited for no longer than a call is, all together.
    sys::file_replacement file{std::chrono::milliseconds{client.get_timeout().second}};
    const auto write_key_file = [&](const client::user_credentials & credentials) -> yvo_error_t {
        if (const int error = file.create(path); error != 0)
            return key_file_failure(results.errors, "open", path, error);
        if (const int error = sys::write_all(file.fd(), credentials.text()); error != 0)
            return key_file_failure(results.errors, "write", path, error);
        if (const int error = file.commit_restorable(); error != 0)
            return key_file_failure(results.errors, "write", path, error);
        return yvo_e_ok;
    };
    const yvo_error_t registered =
        client::add_user(client, request.name, request.uid, request.disabled != 0, request.superuser != 0,
                         request.privileges, write_key_file);
    if (!client::is_failure(registered)) return registered;
    if (file.written() && may_have_reached_some_node(registered)) {
        // Its key file stays: a user some node registered without one could
        // never log in, and could not be told from a user of no one's.
        results.errors.append_error(
            "Creating user '{}': the request may have reached some nodes before it failed; "
            "the user may be registered there. The user security file '{}' is kept. Read "
            "the users (SHOW USER '{}') before running the statement again.",
            request.name, path, request.name);
        return yvo_e_partial_failure;
    }
    if (file.restore_replaced() != 0)
        results.errors.append_error("The user security file '{}' holds a key the cluster did not register.",
                                    path);
    return registered;
}

namespace {

// `code`, or a partial failure that says the change may have been made on
// some nodes: run again as it stands, a DROP USER would answer "not found"
// for users it dropped itself.
yvo_error_t user_change_outcome(error_trace & errors, const char * doing,
                                const std::vector<std::string> & names, yvo_error_t code)
{
    if (!client::is_failure(code) || !may_have_reached_some_node(code)) return code;
    std::string listed;
    for (const auto & name : names)
        listed += (listed.empty() ? "'" : ", '") + name + "'";
    errors.append_error(
        "{} {}: the request may have reached some nodes before it failed; the change may have been "
        "made there. Read the users (SHOW USERS) before running the statement again.",
        doing, listed);
    return yvo_e_partial_failure;
}

} // namespace

yvo_error_t execute_drop_user::execute()
{
    return user_change_outcome(results.errors, "Dropping users", request.names,
                               client::drop_user(client, request.names));
}

yvo_error_t execute_alter_user::execute()
{
    return user_change_outcome(results.errors, "Altering users", request.names,
                               client::alter_user(client, request.names, request.command, request.privileges,
                                                  request.superuser, request.disabled));
}

} // namespace yvo::query
