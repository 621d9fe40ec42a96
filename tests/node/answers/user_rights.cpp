#include "node/answers/user_rights.hpp"

#include "crypto/key_pair.hpp"

#include <algorithm>
#include <string>

namespace yvo::test_node {
namespace {

// Whether `who` holds the key the session proved at its login: a user made
// again under a dropped user's name holds another key, and the sessions the
// dropped user opened are not its.
bool proved_by(const rights_user & who, const session_login & login)
{
    crypto::key_pair keys;
    if (keys.load_public_key("P" + who.public_key)) return false;
    return std::equal(login.public_key.begin(), login.public_key.end(), keys.public_key.data());
}

} // namespace

std::optional<rights_user> asking_user(answer_context & context)
{
    const std::string & name = context.login->name;
    auto made = context.data.admin.at(context.node).with_contents([&](admin_store::contents & admin) {
        const auto found = admin.users.find(name);
        return found == admin.users.end() ? std::nullopt : std::optional<rights_user>{found->second};
    });
    if (!made) {
        const auto configured = context.data.configured_users.find(name);
        if (configured != context.data.configured_users.end()) made = configured->second;
    }
    if (!made || !proved_by(*made, *context.login)) return std::nullopt;
    return made;
}

std::uint64_t rights(const rights_user & who, const auth::acl * list)
{
    if (who.superuser) return every_flag;
    if (who.disabled || (who.privileges & denied_flag) != 0) return 0;
    std::uint64_t held = who.privileges;
    if (list != nullptr)
        if (const auto entry = list->entries().find(who.uid); entry != list->entries().end()) {
            const std::uint64_t listed = entry->second.specific | entry->second.parent;
            if ((listed & denied_flag) != 0) return 0;
            held |= listed;
        }
    return held;
}

} // namespace yvo::test_node
