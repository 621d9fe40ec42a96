// Blob entries. Every function runs in the retrying frame: the whole body,
// checks and output resets included, runs again on each retry. The reads
// that change (get-and-update, get-and-remove) and the swaps are not run
// again once their request may have reached the node.

#include "api/alias_list_output.hpp"
#include "api/call_frame.hpp"
#include "api/entry_validators.hpp"
#include "api/stabilized_wrapper.hpp"
#include "client/entries/blob_scan.hpp"
#include "client/entries/blobs.hpp"
#include "client/requests/operation_payload.hpp"
#include "client/tags/entry_removal.hpp"

#include <yvo/blob.h>

namespace {

using yvo::api::checked_alias;
using yvo::api::validate_out_param;
using yvo::api::validate_span;
using yvo::client::byte_span;
using yvo::client::node_client_base;

yvo::timespec expiry_of(int64_t expiry_time) noexcept
{
    return yvo::client::absolute_time64_to_timestamp(expiry_time);
}

// A content span of the caller's, checked under `name`.
byte_span span_of(const void * data, std::size_t size, std::string_view name)
{
    validate_span(data, size, name);
    return {data, size};
}

// The two outputs of a call that hands out content, reset to null and 0.
yvo::client::handed_out outputs(const void ** content, const char * content_name, size_t * length,
                                const char * length_name)
{
    validate_out_param(content, content_name, nullptr);
    validate_out_param(length, length_name, 0);
    return {*content, *length};
}

// The checked arguments of a compare-and-swap, in the order they are checked.
struct swap_checked
{
    yvo::client::handed_out out;
    yvo::alias<const char *> entry;
    byte_span next;
    byte_span expected;
};

swap_checked swap_arguments(const char * alias, const void * new_content, size_t new_content_length,
                            const void * comparand, size_t comparand_length, const void ** original_content,
                            size_t * original_content_length)
{
    const auto out =
        outputs(original_content, "original blob content", original_content_length, "original blob length");
    const auto entry = checked_alias(alias);
    const auto next = span_of(new_content, new_content_length, "new blob");
    return {out, entry, next, span_of(comparand, comparand_length, "comparand")};
}

// A scan of the cluster's blob contents, its aliases handed out.
yvo_error_t scan(node_client_base & client, boost::asio::const_buffer pattern,
                 yvo::protocol::blob::pattern_type type, int64_t max_count, const char *** aliases,
                 size_t * alias_count)
{
    validate_out_param(aliases, "aliases", nullptr);
    validate_out_param(alias_count, "alias count", 0);
    auto list = std::make_unique<yvo::client::aliases_list>();
    const yvo_error_t code = yvo::client::blob_scan(client, pattern, type, max_count, *list);
    if (code != yvo_e_ok) return code;
    yvo::api::hand_out_aliases(client, std::move(list), aliases, alias_count);
    return yvo_e_ok;
}

// The longest regular expression a scan takes.
constexpr std::size_t max_expression_length = 1000;

} // namespace

extern "C" {

yvo_error_t yvo_blob_put(yvo_handle_t handle, const char * alias, const void * content, size_t content_length,
                         int64_t expiry_time)
{
    // Run again, a put that the node applied would answer that the entry
    // exists.
    return yvo::api::with_handle_stabilized_once(handle, "yvo_blob_put", [&](node_client_base & client) {
        const auto entry = checked_alias(alias);
        return yvo::client::code_of(yvo::client::blob_put(
            client, entry, span_of(content, content_length, "blob"), expiry_of(expiry_time)));
    });
}

yvo_error_t yvo_blob_update(yvo_handle_t handle, const char * alias, const void * content,
                            size_t content_length, int64_t expiry_time)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_blob_update", [&](node_client_base & client) {
        const auto entry = checked_alias(alias);
        return yvo::client::code_of(yvo::client::blob_update(
            client, entry, span_of(content, content_length, "blob"), expiry_of(expiry_time)));
    });
}

yvo_error_t yvo_reserved_blob_merge(yvo_handle_t handle, const char * alias, const void * content,
                                    size_t content_length, uint64_t offset, int truncate, int64_t expiry_time)
{
    return yvo::api::with_handle_stabilized(
        handle, "yvo_reserved_blob_merge", [&](node_client_base & client) {
            const auto entry = checked_alias(alias);
            return yvo::client::code_of(
                yvo::client::blob_merge(client, entry, span_of(content, content_length, "blob"), offset,
                                        truncate != 0, expiry_of(expiry_time)));
        });
}

yvo_error_t yvo_blob_get(yvo_handle_t handle, const char * alias, const void ** content,
                         size_t * content_length)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_blob_get", [&](node_client_base & client) {
        const auto out = outputs(content, "blob content", content_length, "blob length");
        return yvo::client::blob_get(client, yvo::api::checked_readable_alias(alias), 0, 0, out);
    });
}

yvo_error_t yvo_blob_get_noalloc(yvo_handle_t handle, const char * alias, void * content,
                                 size_t * content_length)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_blob_get_noalloc", [&](node_client_base & client) {
        yvo::api::validate_in_param(content, "blob destination");
        yvo::api::validate_in_param(content_length, "blob length");
        const auto entry = yvo::api::checked_readable_alias(alias);
        return yvo::client::blob_get_noalloc(client, entry, static_cast<std::byte *>(content), content_length,
                                             0, 0);
    });
}

yvo_error_t yvo_reserved_blob_get(yvo_handle_t handle, const char * alias, const void ** content,
                                  size_t * content_length, uint64_t offset)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_reserved_blob_get", [&](node_client_base & client) {
        validate_out_param(content, "blob content", nullptr);
        const auto entry = yvo::api::checked_readable_alias(alias);
        yvo::api::validate_in_param(content_length, "blob length");
        // Handed out only on success: a failure leaves the wanted length.
        const void * got = nullptr;
        std::size_t size = 0;
        const yvo_error_t code = yvo::client::blob_get(client, entry, offset, *content_length, {got, size});
        if (code == yvo_e_ok) {
            *content = got;
            *content_length = size;
        }
        return code;
    });
}

yvo_error_t yvo_blob_get_and_update(yvo_handle_t handle, const char * alias, const void * new_content,
                                    size_t new_content_length, int64_t expiry_time, const void ** get_content,
                                    size_t * get_content_length)
{
    return yvo::api::with_handle_stabilized_once(
        handle, "yvo_blob_get_and_update", [&](node_client_base & client) {
            const auto out = outputs(get_content, "get blob content", get_content_length, "get blob length");
            const auto entry = checked_alias(alias);
            return yvo::client::code_of(yvo::client::blob_get_and_update(
                client, entry, span_of(new_content, new_content_length, "new blob"), expiry_of(expiry_time),
                out));
        });
}

yvo_error_t yvo_blob_get_and_remove(yvo_handle_t handle, const char * alias, const void ** content,
                                    size_t * content_length)
{
    return yvo::api::with_handle_stabilized_once(
        handle, "yvo_blob_get_and_remove", [&](node_client_base & client) {
            const auto out = outputs(content, "blob content", content_length, "blob length");
            const auto entry = checked_alias(alias);
            return yvo::client::code_of(
                yvo::client::blob_get_and_remove(client, {entry.id, entry.name}, &out.content, &out.size));
        });
}

yvo_error_t yvo_blob_remove_if(yvo_handle_t handle, const char * alias, const void * comparand,
                               size_t comparand_length)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_blob_remove_if", [&](node_client_base & client) {
        const auto entry = checked_alias(alias);
        const auto expected = span_of(comparand, comparand_length, "comparand");
        return yvo::client::code_of(
            yvo::client::blob_remove_if(client, {entry.id, entry.name}, expected.data, expected.size));
    });
}

yvo_error_t yvo_blob_compare_and_swap(yvo_handle_t handle, const char * alias, const void * new_content,
                                      size_t new_content_length, const void * comparand,
                                      size_t comparand_length, int64_t expiry_time,
                                      const void ** original_content, size_t * original_content_length)
{
    return yvo::api::with_handle_stabilized_once(
        handle, "yvo_blob_compare_and_swap", [&](node_client_base & client) {
            const auto a = swap_arguments(alias, new_content, new_content_length, comparand, comparand_length,
                                          original_content, original_content_length);
            return yvo::client::code_of(yvo::client::blob_compare_and_swap(
                client, a.entry, a.next, a.expected, expiry_of(expiry_time), a.out));
        });
}

yvo_error_t yvo_reserved_blob_cas_partial(yvo_handle_t handle, const char * alias, const void * new_content,
                                          size_t new_content_length, const void * comparand,
                                          size_t comparand_length, uint64_t offset, int64_t expiry_time,
                                          const void ** original_content, size_t * original_content_length)
{
    return yvo::api::with_handle_stabilized_once(
        handle, "yvo_reserved_blob_cas_partial", [&](node_client_base & client) {
            const auto a = swap_arguments(alias, new_content, new_content_length, comparand, comparand_length,
                                          original_content, original_content_length);
            return yvo::client::code_of(yvo::client::blob_compare_and_swap_partial(
                client, a.entry, a.next, a.expected, offset, expiry_of(expiry_time), a.out));
        });
}

yvo_error_t yvo_blob_scan(yvo_handle_t handle, const void * pattern, size_t pattern_length, int64_t max_count,
                          const char *** aliases, size_t * alias_count)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_blob_scan", [&](node_client_base & client) {
        if (pattern == nullptr || pattern_length == 0)
            throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error, "Got zero {}",
                                     "pattern");
        return scan(client, {pattern, pattern_length}, yvo::protocol::blob::pattern_type::plain, max_count,
                    aliases, alias_count);
    });
}

yvo_error_t yvo_blob_scan_regex(yvo_handle_t handle, const char * pattern, int64_t max_count,
                                const char *** aliases, size_t * alias_count)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_blob_scan_regex", [&](node_client_base & client) {
        const std::string_view expression =
            yvo::api::validate_string(pattern, "pattern", max_expression_length);
        return scan(client, {expression.data(), expression.size()}, yvo::protocol::blob::pattern_type::regex,
                    max_count, aliases, alias_count);
    });
}

} // extern "C"
