#include "client/handle/security_options.hpp"

#include "auth/credentials.hpp"
#include "client/handle/node_client_base.hpp"
#include "errors/api_exception.hpp"
#include "errors/crypto_error.hpp"
#include "errors/map_error.hpp"
#include "util/sys/file_refusal.hpp"

#include <memory>
#include <string>

namespace yvo::client {

namespace {

bool acceptable_user_name(std::string_view name) noexcept
{
    return !name.empty() && name.size() <= auth::user_name_max;
}

// The files' own rule: an unreadable key is a key error, anything else
// (missing file, bad JSON, bad name) an argument error.
yvo_error_t file_step_result(const boost::system::error_code & error) noexcept
{
    return error == crypto::error::invalid_key ? yvo_e_invalid_crypto_key : yvo_e_invalid_argument;
}

// A file the input rule refused (not a regular file, too large, a secret
// open to group or others) is named with what was found; the system's own
// failures (a missing file) keep their code's text.
void refuse_file(yvo_error_t code, const sys::file_refusal & refused, std::string_view kind,
                 std::string_view path)
{
    if (refused && refused.what != sys::file_refusal::kind::system)
        throw api_exception(code, log::level::error, "Cannot read the {} '{}': {}.", kind, path,
                            refused.reason());
}

} // namespace

// Fresh parts, filled here and published whole: a handshake under way on
// another thread keeps reading the version it took.
using user_material = auth::key_exchange<auth::client_peer>;

yvo_error_t set_cluster_public_key(node_client_base & handle, std::string_view public_key)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    auto server = std::make_shared<auth::server_info>();
    if (const auto error = server->set_public_key(public_key))
        return map_error(error, yvo_e_origin_system_local);
    handle.security_material_store().publish_server(std::move(server));
    handle.drop_connections();
    return yvo_e_ok;
}

yvo_error_t set_user_credentials(node_client_base & handle, std::string_view user_name,
                                 std::string_view secret_key)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (!acceptable_user_name(user_name)) return yvo_e_invalid_argument;
    auto exchange = std::make_shared<user_material>();
    if (const auto error = exchange->user_keys.load_private_key(secret_key))
        return map_error(error, yvo_e_origin_system_local);
    exchange->user_name.assign(user_name);
    handle.security_material_store().publish_user(std::move(exchange));
    handle.drop_connections();
    return yvo_e_ok;
}

yvo_error_t load_security_files(node_client_base & handle, std::string_view cluster_public_key_file,
                                std::string_view user_security_file)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    // Both files are read and checked before the handle changes: a failure
    // leaves it as it was, never with a new cluster key and the old user.
    std::string public_key;
    sys::file_refusal refused;
    if (const auto error = crypto::key_pair::load_key_from_file(std::string{cluster_public_key_file},
                                                                public_key, &refused)) {
        refuse_file(file_step_result(error), refused, "cluster public key file", cluster_public_key_file);
        return file_step_result(error);
    }
    auto server = std::make_shared<auth::server_info>();
    if (const auto error = server->set_public_key(public_key)) return file_step_result(error);

    // The secret key text is wiped when `user` goes away.
    const auth::user_credentials user = auth::load_user_credentials(std::string{user_security_file});
    if (user.error) {
        refuse_file(file_step_result(user.error), user.refusal, "user security file", user_security_file);
        return file_step_result(user.error);
    }
    if (!acceptable_user_name(user.username)) return yvo_e_invalid_argument;
    auto exchange = std::make_shared<user_material>();
    if (const auto error = exchange->user_keys.load_private_key(user.secret_key))
        return file_step_result(error);
    exchange->user_name = user.username;

    handle.security_material_store().publish_server(std::move(server));
    handle.security_material_store().publish_user(std::move(exchange));
    handle.drop_connections();
    return yvo_e_ok;
}

} // namespace yvo::client
