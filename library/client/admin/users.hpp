#pragma once

// The cluster's users and the nodes' user configuration, changed on every
// node at once. Nothing is undone when one node refuses: the others keep
// the change.

#include "records/entries/privilege.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::client {

class node_client_base;

// The credential document of a new user: "username" and "secret_key" in the
// four-line indented form. It holds a secret: its bytes are wiped when it
// goes, and it is never logged. Move-only.
class user_credentials
{
  public:
    user_credentials() = default;
    explicit user_credentials(std::string text) noexcept : text_{std::move(text)} {}
    user_credentials(user_credentials && other) noexcept;
    user_credentials & operator=(user_credentials && other) noexcept;
    user_credentials(const user_credentials &) = delete;
    user_credentials & operator=(const user_credentials &) = delete;
    ~user_credentials() { wipe(); }

    const std::string & text() const noexcept { return text_; }
    bool empty() const noexcept { return text_.empty(); }
    void wipe() noexcept;

  private:
    std::string text_;
};

yvo_error_t upload_user_config(node_client_base & handle, std::string_view content);
yvo_error_t reload_user_config(node_client_base & handle);

// Makes the user's key pair here and hands the credential document (the
// only copy of the secret key) to `keep` before anything is sent: when
// `keep` fails, nothing is sent and its code is the answer, so that no user
// exists whose secret was stored nowhere. Then the public key goes to the
// nodes. The document is wiped on every path.
yvo_error_t add_user(node_client_base & handle, std::string_view name, std::uint32_t uid, bool disabled,
                     bool superuser, auth::privilege privileges,
                     const std::function<yvo_error_t(const user_credentials &)> & keep);
yvo_error_t drop_user(node_client_base & handle, const std::vector<std::string> & names);
yvo_error_t alter_user(node_client_base & handle, const std::vector<std::string> & names,
                       auth::user_privileges_cmd command, auth::privilege privileges,
                       std::optional<bool> superuser, std::optional<bool> disabled);

// The privilege set as it travels: DENIED alone when it is set, else the
// low 20 bits.
constexpr std::uint64_t wire_privileges(auth::privilege privileges) noexcept
{
    const auto bits = auth::bits(privileges);
    return (bits & auth::bits(auth::privilege::DENIED)) != 0 ? 1 : bits & 0xFFFFFu;
}

// The credential document's text for a name and a secret key's text.
std::string credential_document(std::string_view name, std::string_view secret_key);

} // namespace yvo::client
