// Direct access to one node by its address. A direct handle is the client
// handle it belongs to and the node's endpoint; every call runs in the
// retrying frame on the client handle.

#include "api/alias_list_output.hpp"
#include "api/call_frame.hpp"
#include "api/entry_validators.hpp"
#include "api/stabilized_wrapper.hpp"
#include "client/entries/direct_requests.hpp"
#include "errors/map_error.hpp"
#include "network/endpoint.hpp"
#include "util/safe_string_length.hpp"

#include <yvo/direct.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string_view>

struct yvo_direct_handle_internal
{
    yvo_handle_t handle;
    boost::asio::ip::tcp::endpoint endpoint;
};

namespace {

using yvo::api::validate_out_param;
using yvo::api::validate_string;
using yvo::client::node_client_base;

[[noreturn]] void refuse(std::string_view message)
{
    throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error, "{}", message);
}

// The handle check, then the retrying frame on the client handle with the
// node's endpoint.
template <typename Body>
yvo_error_t with_direct(yvo_direct_handle_t direct, std::string_view name, Body && body,
                        yvo::api::detail::call_runs runs = yvo::api::detail::call_runs::repeatable) noexcept
{
    if (direct == nullptr) return yvo_e_invalid_handle;
    return yvo::api::with_handle_stabilized(
        direct->handle, name, [&](node_client_base & client) { return body(client, direct->endpoint); },
        runs);
}

// The alias with its terminating zero; reserved names are accepted.
boost::asio::const_buffer alias_bytes(const char * alias)
{
    const std::string_view text = validate_string(alias, "alias", yvo::api::max_alias_length);
    return {text.data(), text.size() + 1};
}

boost::asio::const_buffer text_bytes(std::string_view text)
{
    return {text.data(), text.size()};
}

boost::asio::const_buffer content_bytes(const void * content, std::size_t length)
{
    if (content == nullptr || length == 0)
        throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error, "Got zero {}", "content");
    return {content, length};
}

} // namespace

extern "C" {

yvo_direct_handle_t yvo_direct_connect(yvo_handle_t handle, const char * uri)
{
    auto * client = yvo::api::live_client(handle);
    if (client == nullptr) return nullptr;
    yvo_direct_handle_t made = nullptr;
    yvo::api::api_wrapper("yvo_direct_connect", *client, [&]() -> yvo_error_t {
        if (uri == nullptr)
            throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error, "Got NULL {}", "uri");
        const std::string_view text{uri};
        // A URI of the cluster is not the address of a node.
        if (text.find('/') != std::string_view::npos) return yvo_e_invalid_argument;
        boost::asio::ip::tcp::endpoint endpoint;
        if (const auto error = yvo::network::from_string(text, endpoint))
            return yvo::client::map_error(error, yvo_e_origin_input);
        made = new yvo_direct_handle_internal{handle, endpoint};
        return yvo_e_ok;
    });
    return made;
}

void yvo_direct_close(yvo_direct_handle_t direct)
{
    delete direct;
}

// A creation or removal run again would answer that the entry exists, or is
// missing: it is not run again once its request may have reached the node.
yvo_error_t yvo_direct_remove(yvo_direct_handle_t direct, const char * alias)
{
    return with_direct(
        direct, "yvo_direct_remove",
        [&](node_client_base & client, const auto & node) {
            return yvo::client::code_of(yvo::client::direct_remove(client, node, alias_bytes(alias)));
        },
        yvo::api::detail::call_runs::once);
}

yvo_error_t yvo_direct_int_put(yvo_direct_handle_t direct, const char * alias, int64_t value, int64_t)
{
    return with_direct(
        direct, "yvo_direct_int_put",
        [&](node_client_base & client, const auto & node) {
            return yvo::client::code_of(yvo::client::direct_int_put(client, node, alias_bytes(alias), value));
        },
        yvo::api::detail::call_runs::once);
}

yvo_error_t yvo_direct_int_update(yvo_direct_handle_t direct, const char * alias, int64_t value, int64_t)
{
    return with_direct(direct, "yvo_direct_int_update", [&](node_client_base & client, const auto & node) {
        return yvo::client::code_of(yvo::client::direct_int_update(client, node, alias_bytes(alias), value));
    });
}

yvo_error_t yvo_direct_int_get(yvo_direct_handle_t direct, const char * alias, int64_t * integer)
{
    return with_direct(direct, "yvo_direct_int_get", [&](node_client_base & client, const auto & node) {
        validate_out_param(integer, "integer", 0);
        return yvo::client::direct_int_get(client, node, alias_bytes(alias), *integer);
    });
}

yvo_error_t yvo_direct_int_add(yvo_direct_handle_t direct, const char * alias, int64_t addend,
                               int64_t * result)
{
    // An add the node may have applied is not sent again.
    return with_direct(
        direct, "yvo_direct_int_add",
        [&](node_client_base & client, const auto & node) {
            validate_out_param(result, "result", 0);
            return yvo::client::code_of(
                yvo::client::direct_int_add(client, node, alias_bytes(alias), addend, *result));
        },
        yvo::api::detail::call_runs::once);
}

yvo_error_t yvo_direct_blob_put(yvo_direct_handle_t direct, const char * alias, const void * content,
                                size_t content_length, int64_t)
{
    return with_direct(
        direct, "yvo_direct_blob_put",
        [&](node_client_base & client, const auto & node) {
            const auto entry = alias_bytes(alias);
            return yvo::client::code_of(
                yvo::client::direct_blob_put(client, node, entry, content_bytes(content, content_length)));
        },
        yvo::api::detail::call_runs::once);
}

yvo_error_t yvo_direct_blob_update(yvo_direct_handle_t direct, const char * alias, const void * content,
                                   size_t content_length, int64_t)
{
    return with_direct(direct, "yvo_direct_blob_update", [&](node_client_base & client, const auto & node) {
        const auto entry = alias_bytes(alias);
        return yvo::client::code_of(
            yvo::client::direct_blob_update(client, node, entry, content_bytes(content, content_length)));
    });
}

yvo_error_t yvo_direct_blob_get(yvo_direct_handle_t direct, const char * alias, const void ** content,
                                size_t * content_length)
{
    return with_direct(direct, "yvo_direct_blob_get", [&](node_client_base & client, const auto & node) {
        validate_out_param(content, "blob", nullptr);
        validate_out_param(content_length, "blob size", 0);
        return yvo::client::direct_blob_get(client, node, alias_bytes(alias), *content, *content_length, 0,
                                            0);
    });
}

yvo_error_t yvo_direct_prefix_get(yvo_direct_handle_t direct, const char * prefix, int64_t max_count,
                                  const char *** aliases, size_t * alias_count)
{
    return with_direct(direct, "yvo_direct_prefix_get", [&](node_client_base & client, const auto & node) {
        const std::string_view text = validate_string(prefix, "prefix", yvo::api::max_alias_length);
        if (text.starts_with(".."))
            throw yvo::api_exception(yvo_e_reserved_alias, yvo::log::level::error,
                                     "Got {} with reserved alias name", "prefix");
        validate_out_param(aliases, "aliases", nullptr);
        validate_out_param(alias_count, "alias count", 0);
        auto list = std::make_unique<yvo::client::aliases_list>();
        const yvo_error_t code =
            yvo::client::direct_affix_get(client, node, 1, text_bytes(text), max_count, *list);
        if (code != yvo_e_ok) return code;
        yvo::api::hand_out_aliases(client, std::move(list), aliases, alias_count);
        return yvo_e_ok;
    });
}

// A backup runs until it is whole: one whose request may have reached the
// node is not sent again, which would meet the first still running ("resource
// locked") or run it twice.
yvo_error_t yvo_direct_node_backup(yvo_direct_handle_t direct, const char * output_directory,
                                   const yvo_backup_options_t * options)
{
    return with_direct(
        direct, "yvo_direct_node_backup",
        [&](node_client_base & client, const auto & node) {
            const std::string_view directory = validate_string(output_directory, "output_directory", 4096);
            std::uint64_t flags = 0;
            std::uint32_t limit = 0;
            if (options != nullptr) {
                flags = options->flags;
                if (flags == 0 || flags > 7)
                    refuse("options.flags must be a yvo_backup_options_t values combination");
                if ((flags & yvo_backup_full) != 0 && flags != yvo_backup_full)
                    refuse("options.flags yvo_backup_full is incompatible with yvo_backup_checkpoint flags");
                if (options->increments_limit > std::numeric_limits<std::uint32_t>::max())
                    refuse("options.increments_limit must be less than max(uint32).");
                limit = static_cast<std::uint32_t>(options->increments_limit);
            }
            return yvo::client::code_of(
                yvo::client::direct_node_backup(client, node, text_bytes(directory), flags, limit));
        },
        yvo::api::detail::call_runs::once);
}

yvo_error_t yvo_direct_node_s3_backup(yvo_direct_handle_t direct, const char * bucket,
                                      const char * path_prefix, const char * region,
                                      const yvo_s3_backup_options_t * options)
{
    return with_direct(
        direct, "yvo_direct_node_s3_backup",
        [&](node_client_base & client, const auto & node) {
            const std::string_view bucket_text = validate_string(bucket, "bucket", 1024);
            const std::string_view prefix_text = validate_string(path_prefix, "path_prefix", 1024);
            std::string_view region_text;
            if (region != nullptr) {
                const std::size_t length = yvo::safe_string_length(region, 1025);
                if (length > 1024)
                    throw yvo::api_exception(yvo_e_alias_too_long, yvo::log::level::error,
                                             "Got too big {} (max {} characters)", "region", 1024);
                region_text = {region, length};
            }
            std::uint32_t count = 1;
            bool flag = false;
            if (options != nullptr) {
                count = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(options->count), 1, 1024);
                flag = options->flag != 0;
            }
            return yvo::client::code_of(yvo::client::direct_node_s3_backup(
                client, node, text_bytes(bucket_text), text_bytes(prefix_text), text_bytes(region_text),
                count, flag));
        },
        yvo::api::detail::call_runs::once);
}

yvo_error_t yvo_direct_node_abort_backup(yvo_direct_handle_t direct)
{
    return with_direct(direct, "yvo_direct_node_abort_backup",
                       [&](node_client_base & client, const auto & node) {
                           return yvo::client::direct_node_abort_backup(client, node);
                       });
}

yvo_error_t yvo_direct_node_get_backup_progress(yvo_direct_handle_t direct, uint64_t * completed)
{
    return with_direct(direct, "yvo_direct_node_get_backup_progress",
                       [&](node_client_base & client, const auto & node) {
                           validate_out_param(completed, "completed", 0);
                           return yvo::client::direct_node_get_backup_progress(client, node, *completed);
                       });
}

yvo_error_t yvo_direct_node_get_s3_backup_progress(yvo_direct_handle_t direct,
                                                   yvo_s3_backup_progress_t * progress)
{
    return with_direct(direct, "yvo_direct_node_get_s3_backup_progress",
                       [&](node_client_base & client, const auto & node) {
                           if (progress == nullptr)
                               throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error,
                                                        "Got NULL {} output parameter", "progress");
                           *progress = {0, 0};
                           return yvo::client::direct_node_get_s3_backup_progress(
                               client, node, progress->first_counter, progress->second_counter);
                       });
}

} // extern "C"
