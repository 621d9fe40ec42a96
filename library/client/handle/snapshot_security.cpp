#include "client/handle/snapshot_security.hpp"

#include "log/emit_caught.hpp"
#include "network/handshake_security.hpp"

namespace yvo::client {

namespace {

// A handshake over one version of the material, owning that version.
struct pinned_handshake
{
    explicit pinned_handshake(security_snapshot taken)
        : material{std::move(taken)}, handshake{*material->exchange, *material->server}
    {
    }

    security_snapshot material;
    network::handshake_security handshake;
};

} // namespace

bool snapshot_security::configured() const noexcept
{
    try {
        const security_snapshot material = store_->snapshot();
        return material->exchange->security_configured(*material->server);
    } catch (...) {
        // Cannot happen short of a broken lock; the connection then stays
        // plain only if encryption was not asked for.
        log::emit_caught(log::level::error, "the reading of the security settings");
        return false;
    }
}

boost::system::error_code snapshot_security::secure_connection(network::client::client & connection)
{
    pinned_handshake pinned{store_->snapshot()};
    return pinned.handshake.secure_connection(connection);
}

boost::system::error_code
snapshot_security::async_secure_connection(std::shared_ptr<network::client::client> self,
                                           const completion_routine & routine,
                                           completion_routine & after_connect)
{
    auto pinned = std::make_shared<pinned_handshake>(store_->snapshot());
    // The handshake's steps hold the caller's routine until the end; wrapped,
    // it keeps the material and the handshake alive as long.
    auto keeping = make_completion_routine(
        [pinned, routine](operation_result result) { return invoke(routine, std::move(result)); });
    return pinned->handshake.async_secure_connection(std::move(self), keeping, after_connect);
}

} // namespace yvo::client
