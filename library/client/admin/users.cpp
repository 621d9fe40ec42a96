#include "client/admin/users.hpp"

#include "client/admin/broadcast.hpp"
#include "crypto/key_pair.hpp"
#include "errors/result_code.hpp"
#include "serialization/protocol/control/admin_messages.hpp"

#include "util/json/text.hpp"

#include <boost/json/value.hpp>
#include <sodium.h>

#include <algorithm>

namespace yvo::client {

namespace {

void wipe_text(std::string & text) noexcept
{
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

std::vector<std::string> sorted_names(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The fan-out of a user-management message to every node of the ring.
yvo_error_t broadcast_user_management(node_client_base & handle,
                                      const protocol::control::user_management & message)
{
    return broadcast_to_cluster(handle, message, handle_timeout_ms(handle));
}

// The key's Base64 text without the prefix letter of the key-file form.
std::string bare_key_text(std::string text)
{
    std::string bare(text.begin() + (text.empty() ? 0 : 1), text.end());
    wipe_text(text);
    return bare;
}

} // namespace

user_credentials::user_credentials(user_credentials && other) noexcept : text_{std::move(other.text_)}
{
    other.wipe();
}

user_credentials & user_credentials::operator=(user_credentials && other) noexcept
{
    if (this != &other) {
        wipe();
        text_ = std::move(other.text_);
        other.wipe();
    }
    return *this;
}

void user_credentials::wipe() noexcept
{
    wipe_text(text_);
}

std::string credential_document(std::string_view name, std::string_view secret_key)
{
    boost::json::value name_value;
    name_value.emplace_string().assign(name.data(), name.size());
    const std::string quoted_name = json::generate(name_value);
    static constexpr std::string_view head = "{\n    \"username\": ";
    static constexpr std::string_view middle = ",\n    \"secret_key\": \"";
    static constexpr std::string_view tail = "\"\n}";
    // Sized once, so that no copy of the key is left behind by a growth.
    std::string text;
    text.reserve(head.size() + quoted_name.size() + middle.size() + secret_key.size() + tail.size());
    text.append(head).append(quoted_name).append(middle).append(secret_key).append(tail);
    return text;
}

yvo_error_t upload_user_config(node_client_base & handle, std::string_view content)
{
    protocol::control::user_config message;
    message.action = protocol::control::user_config::upload;
    message.content.assign(content);
    return broadcast_to_cluster(handle, message, handle_timeout_ms(handle));
}

yvo_error_t reload_user_config(node_client_base & handle)
{
    return broadcast_to_cluster(handle, protocol::control::user_config{}, handle_timeout_ms(handle));
}

yvo_error_t add_user(node_client_base & handle, std::string_view name, std::uint32_t uid, bool disabled,
                     bool superuser, auth::privilege privileges,
                     const std::function<yvo_error_t(const user_credentials &)> & keep)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    // The pair's buffers are wiped when it goes, on every path.
    crypto::key_pair keys;
    keys.generate();
    {
        std::string secret = bare_key_text(keys.ascii_private_key());
        const user_credentials document{credential_document(name, secret)};
        wipe_text(secret);
        if (const yvo_error_t kept = keep(document); is_failure(kept)) return kept;
    }

    protocol::control::user_management message;
    message.action = 1;
    message.user_names.emplace_back(name);
    message.uid = uid;
    message.disabled = disabled;
    message.superuser = superuser;
    message.privileges = wire_privileges(privileges);
    message.public_key = bare_key_text(keys.ascii_public_key());
    return broadcast_user_management(handle, message);
}

yvo_error_t drop_user(node_client_base & handle, const std::vector<std::string> & names)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    protocol::control::user_management message;
    message.action = 2;
    message.user_names = sorted_names(names);
    return broadcast_user_management(handle, message);
}

yvo_error_t alter_user(node_client_base & handle, const std::vector<std::string> & names,
                       auth::user_privileges_cmd command, auth::privilege privileges,
                       std::optional<bool> superuser, std::optional<bool> disabled)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    protocol::control::user_management message;
    message.action = static_cast<std::uint8_t>(3 + static_cast<int>(command));
    message.user_names = sorted_names(names);
    message.disabled = disabled;
    message.superuser = superuser;
    message.privileges = wire_privileges(privileges);
    return broadcast_user_management(handle, message);
}

} // namespace yvo::client
