#include "client/node_admin/config/depot.hpp"

#include <fmt/core.h>
#include <fmt/std.h>

#include <cstdlib>
#include <fstream>

#include <sodium/utils.h>

namespace yvo::config {

namespace {

using cloud_config = depot::rocksdb_config::cloud_config;

void wipe_text(std::string & text) noexcept
{
    // The whole capacity: a shorter value may have been written over a longer one.
    if (text.capacity() != 0) sodium_memzero(text.data(), text.capacity());
}

bool in_range(std::uint64_t value, std::uint64_t low, std::uint64_t high) noexcept
{
    return value >= low && value <= high;
}

// The certificate file must be a regular file that opens for reading.
std::string check_ca_certificate(const std::filesystem::path & file)
{
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(file, ignored)) {
        return fmt::format("ssl ca certificate file '{}' not found", file);
    }
    if (!std::ifstream{file}) return fmt::format("ssl ca certificate file '{}' not accessible", file);
    return {};
}

} // namespace

cloud_config::aws_config::~aws_config()
{
    wipe_text(secret_key);
    wipe_text(access_key_id);
}

bool cloud_config::aws_config::is_env_vars_auth() const noexcept
{
    // The session token is read by the object-store client itself; it plays no part here.
    return std::getenv("AWS_ACCESS_KEY_ID") != nullptr && std::getenv("AWS_SECRET_ACCESS_KEY") != nullptr;
}

std::string cloud_config::aws_config::validate() const
{
    if (!is_env_vars_auth()) {
        const bool inline_credentials = !access_key_id.empty() || !secret_key.empty();
        if (!config_file.empty() && inline_credentials) {
            return "When providing credentials using aws.config_file, aws.access_key_id and aws.secret_key "
                   "must "
                   "be empty";
        }
        if (config_file.empty() && (access_key_id.empty() || secret_key.empty()) && !use_instance_auth) {
            return "When not using instance authentication, please provide AWS credentials by either "
                   "providing "
                   "an AWS environment variables or aws.config_file or both aws.access_key_id and "
                   "aws.secret_key";
        }
    }
    if (transfer_manager_buffer_size < 8'388'608)
        return "aws.transfer_manager_buffer_size must be at least 8MiB";
    if (!in_range(transfer_manager_threads, 1, 128))
        return "aws.transfer_manager_threads must be between 1 and 128";
    if (!in_range(clients_count, 1, 128)) return "aws.clients_count must be between 1 and 128";
    return {};
}

std::string cloud_config::validate() const
{
    if (provider == cloud_provider_none) return {};
    if (provider == cloud_provider_aws) {
        if (std::string fault = aws.validate(); !fault.empty()) return fault;
    }
    if (ssl_verify && !ssl_ca_certificate.empty()) {
        if (std::string fault = check_ca_certificate(ssl_ca_certificate); !fault.empty()) return fault;
    }
    if (aws.endpoint_override.empty() && bucket.region.empty()) {
        return "cloud provider 'aws' requires either aws.endpoint_override or bucket.region to be specified";
    }
    return {};
}

} // namespace yvo::config
