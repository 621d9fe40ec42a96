#include "auth/user_records_json.hpp"
#include "auth/users.hpp"
#include "fuzz/checks.hpp"
#include "fuzz/decode_guard.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>

// Input: the text of a user configuration file ({"users": [...]}), loaded
// into a registry as the node-side tools load it: parsed, read record by
// record and each record checked (name, uid, public key text).
//
// A registry that loads is written out as a file text and that text must
// load into a registry with the same users: a saved user file is read back
// when the tools reload it.

namespace {

void user_list_fuzz_sort(yvo::auth::json_user_list & list)
{
    std::sort(list.users.begin(), list.users.end(), [](const auto & left, const auto & right) {
        return std::tie(left.uid, left.username) < std::tie(right.uid, right.username);
    });
}

} // namespace

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    yvo::fuzz::guarded([&] {
        yvo::auth::users registry;
        if (registry.load(std::string_view{reinterpret_cast<const char *>(data), size})) return;
        yvo::auth::json_user_list listed = registry.get_user_list();
        if (listed.users.empty()) return;
        yvo::auth::users reloaded;
        if (reloaded.load(yvo::auth::render_user_list(listed)))
            yvo::fuzz::fault("a written user list does not load");
        yvo::auth::json_user_list relisted = reloaded.get_user_list();
        user_list_fuzz_sort(listed);
        user_list_fuzz_sort(relisted);
        if (listed.users != relisted.users) yvo::fuzz::fault("a written user list loads other users");
    });
    return 0;
}
