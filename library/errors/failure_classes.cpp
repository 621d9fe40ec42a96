#include "errors/failure_classes.hpp"

#include "errors/network_error.hpp"
#include "errors/protocol_error.hpp"

#include <cerrno>

namespace yvo::client {

bool is_node_down(const boost::system::error_code & error) noexcept
{
    if (error.category() == network::error_category() || error.category() == protocol::error_category())
        return true;
    switch (error.default_error_condition().value()) {
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case EHOSTUNREACH:
        return true;
    default:
        return false;
    }
}

} // namespace yvo::client
