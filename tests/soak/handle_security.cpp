#include "soak/handle_security.hpp"

#include <mutex>
#include <utility>

namespace yvo::soak {

namespace {

std::mutex material_lock;
handle_security material_in_use;

} // namespace

void use_handle_security(handle_security material)
{
    const std::lock_guard guard{material_lock};
    material_in_use = std::move(material);
}

bool handles_enciphered()
{
    const std::lock_guard guard{material_lock};
    return !material_in_use.cluster_key.empty();
}

bool secure_handle(yvo_handle_t handle)
{
    const std::lock_guard guard{material_lock};
    if (material_in_use.cluster_key.empty()) return true;
    return yvo_option_set_cluster_public_key(handle, material_in_use.cluster_key.c_str()) == yvo_e_ok &&
           yvo_option_set_user_credentials(handle, material_in_use.user.c_str(),
                                           material_in_use.secret_key.c_str()) == yvo_e_ok &&
           yvo_option_set_encryption(handle, yvo_crypt_aegis_256) == yvo_e_ok;
}

} // namespace yvo::soak
