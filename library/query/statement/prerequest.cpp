#include "query/statement/prerequest.hpp"

// The transaction's rollback sends through the network layer.
#include "network/client.hpp"

namespace yvo::query {

prerequest::prerequest() = default;

prerequest::~prerequest() = default;

} // namespace yvo::query
