// The statics the rest of the library expects to exist before the first call
// of the flat interface: the network library's error categories, the FIND
// entry-type keywords, the default endpoints and the reference instant of the
// status time points. Each is built once.

#include "client/node_admin/config/network.hpp"
#include "client/node_admin/status_snapshot.hpp"
#include "language/parse/find_request.hpp"

#include <boost/asio/error.hpp>

namespace {

struct startup_statics
{
    startup_statics() noexcept
    {
        (void)boost::asio::error::get_netdb_category();
        (void)boost::asio::error::get_addrinfo_category();
        (void)boost::asio::error::get_misc_category();
        (void)yvo::query::find_request::entry_type::names();
        (void)yvo::config::network::default_endpoint();
        (void)yvo::config::network::default_firehose_endpoint();
        (void)yvo::statistics::reference_unix_seconds();
    }
};

const startup_statics built_at_start;

} // namespace
