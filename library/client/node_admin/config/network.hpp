#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/describe/class.hpp>

#include <chrono>
#include <cstdint>

namespace yvo::config {

// A node's network settings. No rule relates the members: "advertise_as" need
// not equal "listen_on", and nothing is derived from either.
struct network
{
    static constexpr std::uint16_t default_port = 24103;
    // The firehose listens this far above the cluster port.
    static constexpr std::uint16_t firehose_port_offset = 1000;

    // 127.0.0.1 on the default cluster port; built once per process.
    static const boost::asio::ip::tcp::endpoint & default_endpoint() noexcept;

    // The address of default_endpoint() on its port plus the firehose offset.
    static const boost::asio::ip::tcp::endpoint & default_firehose_endpoint() noexcept;

    std::uint16_t parallelism = 0;
    std::uint32_t server_sessions = 0;
    std::uint32_t total_server_sessions = 0;
    std::uint16_t partitions_count = 0;
    std::uint16_t hi_partitions_count = 2;
    std::uint16_t threads_per_partition = 0;
    std::chrono::milliseconds idle_timeout{900'000};
    std::chrono::milliseconds client_timeout{300'000};
    std::uint64_t max_in_buffer_size = 134'217'728;
    std::uint64_t max_out_buffer_size = 134'217'728;
    boost::asio::ip::tcp::endpoint listen_on = default_endpoint();
    boost::asio::ip::tcp::endpoint advertise_as = default_endpoint();
    std::uint16_t firehose_publishing_threads = 1;
    boost::asio::ip::tcp::endpoint firehose_endpoint = default_firehose_endpoint();
    bool profile_performance = false;
    std::chrono::milliseconds log_slow_operation_ms{0};
    bool new_version_check = true;
    std::uint32_t connection_per_address_soft_limit = 256;
};

BOOST_DESCRIBE_STRUCT(network, (),
                      (parallelism, server_sessions, total_server_sessions, partitions_count,
                       hi_partitions_count, threads_per_partition, idle_timeout, client_timeout,
                       max_in_buffer_size, max_out_buffer_size, listen_on, advertise_as,
                       firehose_publishing_threads, firehose_endpoint, profile_performance,
                       log_slow_operation_ms, new_version_check, connection_per_address_soft_limit))

} // namespace yvo::config
