#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <tbb/scalable_allocator.h>

#include <functional>
#include <set>

namespace yvo::client {

// Node endpoints in the order connecting tries them.
using endpoint_set = std::set<boost::asio::ip::tcp::endpoint, std::less<boost::asio::ip::tcp::endpoint>,
                              tbb::scalable_allocator<boost::asio::ip::tcp::endpoint>>;

} // namespace yvo::client
