// Removal of entries of any type. The plain frame: a failure goes back to
// the caller at once.

#include "api/call_frame.hpp"
#include "api/entry_validators.hpp"
#include "client/tags/entry_removal.hpp"

#include <yvo/removal.h>

extern "C" {

yvo_error_t yvo_remove(yvo_handle_t handle, const char * alias)
{
    return yvo::api::with_handle(handle, "yvo_remove", [&](yvo::client::node_client_base & client) {
        const auto entry = yvo::api::checked_alias(alias);
        return yvo::client::code_of(
            yvo::client::remove_entry(client, {entry.id, entry.name}, yvo::kernel::entry_type::undefined));
    });
}

} // extern "C"
