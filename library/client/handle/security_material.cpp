#include "client/handle/security_material.hpp"

namespace yvo::client {

security_store::security_store()
    : current_{std::make_shared<const security_material>(
          security_material{std::make_shared<const auth::key_exchange<auth::client_peer>>(),
                            std::make_shared<const auth::server_info>()})}
{
}

security_snapshot security_store::snapshot() const
{
    const std::lock_guard lock{lock_};
    return current_;
}

// Under the lock from reading the other part to publishing: two setters at
// once never lose one another's part.
void security_store::publish_server(std::shared_ptr<const auth::server_info> server)
{
    const std::lock_guard lock{lock_};
    current_ =
        std::make_shared<const security_material>(security_material{current_->exchange, std::move(server)});
}

void security_store::publish_user(std::shared_ptr<const auth::key_exchange<auth::client_peer>> exchange)
{
    const std::lock_guard lock{lock_};
    current_ =
        std::make_shared<const security_material>(security_material{std::move(exchange), current_->server});
}

} // namespace yvo::client
