#pragma once

// The security material the fault soak's handles log in with. A plain
// cluster has none; an enciphered one (soak_faults --enciphered) gives every
// handle the cluster's key and a superuser's credentials, and enciphers
// every frame after the handshake.

#include <yvo/yvo.h>

#include <string>

namespace yvo::soak {

struct handle_security
{
    std::string cluster_key;
    std::string user;
    std::string secret_key;
};

// From now on, every handle secure_handle prepares takes `material`; empty:
// none.
void use_handle_security(handle_security material);
// Whether the soak's handles are enciphered.
bool handles_enciphered();
// Gives `handle`, before it connects, the material in use; false when the
// handle refused it.
bool secure_handle(yvo_handle_t handle);

} // namespace yvo::soak
