#include "client/entries/direct_requests.hpp"

#include "client/entries/entry_change.hpp"
#include "client/entries/entry_treatments.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/reply_analysis.hpp"
#include "errors/map_error.hpp"
#include "errors/network_error.hpp"
#include "network/endpoint.hpp"
#include "serialization/codec.hpp"
#include "serialization/kernel/search_result.hpp"
#include "serialization/protocol/direct_messages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <variant>

namespace yvo::client {
namespace {

namespace direct = protocol::direct;

constexpr auto direct_carrier = static_cast<chord::carrier_type>(0x0A);

// Direct requests name no entry: their target is the identifier 1.
constexpr yvo::id direct_target() noexcept
{
    yvo::id target;
    target.w0 = 1;
    return target;
}

yvo_error_t local(const boost::system::error_code & error)
{
    return map_error(error, yvo_e_origin_system_local);
}

// One exchange with the node at `endpoint`, its answer checked (an exchange
// failure, another kind of answer, another request index), its profile
// recorded, then handed to `decode` with the buffer holding its bytes.
template <typename Message, typename Decode>
yvo_error_t exchange(node_client_base & handle, const chord::endpoint & endpoint, const Message & message,
                     Decode && decode)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    auto [error, request, owner] = make_carrier_request(
        direct_target(), message, handle.properties().snapshot(), 0, yvo::uuid{}, direct_carrier);
    if (error) return local(error);
    chord::node_info node;
    node.endpoint = endpoint;
    chord::chord_message reply;
    const auto sent = handle.send_request(node, chord::chord_message{std::move(request)}, reply);
    if (sent.error) return local(sent.error);
    const auto * carried = std::get_if<chord::chord_carrier_reply>(&reply);
    if (carried == nullptr) return analyze_unexpected_chord_reply(reply).error;
    if (carried->request_id != 0) return yvo_e_invalid_reply;
    record_profile(handle.perf(), carried->result);
    return decode(carried->result, sent.data);
}

// The node's failed status (remote origin), else what `then` makes of the result.
template <typename Then> auto status_first(Then && then)
{
    return [then = std::forward<Then>(then)](const protocol::result & result,
                                             const shared_buffer &) -> yvo_error_t {
        if (result.error.failed()) return map_error(result.error, yvo_e_origin_system_remote);
        return then(result);
    };
}

const auto no_content = status_first([](const protocol::result & result) {
    return result.content.size() == 0 ? yvo_e_ok : yvo_e_invalid_reply;
});

const auto created = status_first(take_created);

auto value_into(std::int64_t & output)
{
    return status_first([&output](const protocol::result & result) {
        output = static_cast<std::int64_t>(result.value);
        return yvo_e_ok;
    });
}

// Byte 0 is the node's own; byte 1 says whether the removal is complete
// (true) or is followed by a byte string the client does not need.
yvo_error_t removal_outcome(const protocol::result & result)
{
    if (result.content.size() == 0) return yvo_e_invalid_reply;
    if (result.content.size() == 1) return local(serialization::truncated());
    serialization::read_view rest{static_cast<const std::uint8_t *>(result.content.data()) + 1,
                                  result.content.size() - 1};
    bool complete = false;
    if (auto error = serialization::codec<bool>::decode(rest, complete)) return local(error);
    if (complete) return yvo_e_ok;
    boost::asio::const_buffer discarded;
    return local(serialization::codec<boost::asio::const_buffer>::decode(rest, discarded));
}

std::string alias_text(direct_bytes alias)
{
    return {static_cast<const char *>(alias.data()), alias.size() == 0 ? 0 : alias.size() - 1};
}

// A write sent to the node itself is as much a write as a routed one: once
// its request may have reached the node (its answer lost, late or
// unreadable), it may have been applied there, and says so rather than a
// plain failure that would have the caller make it again.
template <typename Message, typename Decode>
outcome direct_write(node_client_base & handle, const chord::endpoint & node, const change_words & change,
                     const Message & message, Decode && decode)
{
    const yvo_error_t code = exchange(handle, node, message, std::forward<Decode>(decode));
    if (!answer_unknown(code)) return outcome_of(code);
    return outcome::may_have(lost_answer_note(boost::asio::ip::to_string(node), change, code));
}

change_words direct_change(std::string_view doing, std::string_view kind, direct_bytes alias,
                           std::string_view may_have)
{
    return entry_change(doing, kind, alias_text(alias), may_have);
}

std::string bytes_text(direct_bytes bytes)
{
    return {static_cast<const char *>(bytes.data()), bytes.size()};
}

// "Backing up node 127.0.0.1:2836 into '/srv/backups'": a backup answers
// once whole, so one whose answer was lost may still run.
change_words backup_change(const chord::endpoint & node, std::string_view into)
{
    return {fmt::format("Backing up node {} into {}", boost::asio::ip::to_string(node), into),
            "the backup may have been made, or may still run there. Read its progress before starting it "
            "again"};
}

} // namespace

outcome direct_remove(node_client_base & handle, const chord::endpoint & node, direct_bytes alias)
{
    // A table of that name may be cached; whatever the node says, it goes.
    if (handle.valid()) handle.ts_remove_table_from_cache(make_alias(alias_text(alias)));
    return direct_write(handle, node,
                        direct_change("Removing", "entry", alias, "the entry may have been removed"),
                        direct::remove{{}, alias}, status_first(removal_outcome));
}

yvo_error_t direct_int_get(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                           std::int64_t & value)
{
    return exchange(handle, node, direct::get{{}, alias, 0, 0, 1}, value_into(value));
}

outcome direct_int_put(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                       std::int64_t value)
{
    return direct_write(handle, node,
                        direct_change("Putting", "integer", alias, "the integer may have been made"),
                        direct::int_put{{}, alias, value}, no_content);
}

outcome direct_int_update(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                          std::int64_t value)
{
    return direct_write(handle, node,
                        direct_change("Updating", "integer", alias, "the integer may have been written"),
                        direct::int_update{{}, alias, value}, created);
}

outcome direct_int_add(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                       std::int64_t addend, std::int64_t & result)
{
    return direct_write(handle, node,
                        direct_change("Adding to", "integer", alias, "the addition may have been made"),
                        direct::int_add{{}, alias, addend}, value_into(result));
}

yvo_error_t direct_blob_get(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                            const void *& content, std::size_t & size, std::uint64_t offset,
                            std::uint64_t length)
{
    return exchange(handle, node, direct::get{{}, alias, offset, length, 0},
                    hand_out_content{handle.objects(), content, size});
}

outcome direct_blob_put(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                        direct_bytes content)
{
    return direct_write(handle, node, direct_change("Putting", "blob", alias, "the blob may have been made"),
                        direct::blob_put{{}, alias, content}, no_content);
}

outcome direct_blob_update(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                           direct_bytes content)
{
    return direct_write(handle, node,
                        direct_change("Updating", "blob", alias, "the blob may have been written"),
                        direct::blob_update{{}, alias, content}, created);
}

yvo_error_t direct_affix_get(node_client_base & handle, const chord::endpoint & node, std::uint8_t affix_type,
                             direct_bytes affix, std::int64_t max_count, aliases_list & out)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (max_count < 1) return yvo_e_invalid_argument;
    const direct::get_by_affix message{{}, affix, affix_type, 0, static_cast<std::uint64_t>(max_count)};
    return exchange(handle, node, message,
                    status_first([&out](const protocol::result & result) -> yvo_error_t {
                        if (result.content.size() == 0) return yvo_e_invalid_reply;
                        serialization::read_view content{result.content.data(), result.content.size()};
                        std::vector<kernel::search_result> found;
                        if (auto error = kernel::decode_search_results(content, found)) return local(error);
                        std::sort(found.begin(), found.end());
                        out.add_sorted(found);
                        out.update_pointers();
                        return yvo_e_ok;
                    }));
}

outcome direct_node_backup(node_client_base & handle, const chord::endpoint & node, direct_bytes directory,
                           std::uint64_t options, std::uint32_t increments_limit)
{
    const auto into = fmt::format("'{}'", bytes_text(directory));
    return direct_write(handle, node, backup_change(node, into),
                        direct::backup{{}, directory, options, increments_limit}, no_content);
}

outcome direct_node_s3_backup(node_client_base & handle, const chord::endpoint & node, direct_bytes bucket,
                              direct_bytes path_prefix, direct_bytes region, std::uint32_t count, bool flag)
{
    const auto into = fmt::format("the S3 bucket '{}'", bytes_text(bucket));
    return direct_write(handle, node, backup_change(node, into),
                        direct::backup_s3{{}, bucket, path_prefix, region, count, flag}, no_content);
}

yvo_error_t direct_node_get_backup_progress(node_client_base & handle, const chord::endpoint & node,
                                            std::uint64_t & completed)
{
    std::int64_t value = 0;
    const yvo_error_t code = exchange(handle, node, direct::backup_progress{}, value_into(value));
    if (code == yvo_e_ok) completed = static_cast<std::uint64_t>(value);
    return code;
}

yvo_error_t direct_node_get_s3_backup_progress(node_client_base & handle, const chord::endpoint & node,
                                               std::uint64_t & first, std::uint64_t & second)
{
    return exchange(handle, node, direct::backup_s3_progress{},
                    status_first([&](const protocol::result & result) -> yvo_error_t {
                        if (result.content.size() == 0) return yvo_e_invalid_reply;
                        serialization::read_view content{result.content.data(), result.content.size()};
                        std::uint64_t a = 0;
                        std::uint64_t b = 0;
                        if (auto error = serialization::codec<std::uint64_t>::decode(content, a))
                            return local(error);
                        if (auto error = serialization::codec<std::uint64_t>::decode(content, b))
                            return local(error);
                        first = a;
                        second = b;
                        return yvo_e_ok;
                    }));
}

yvo_error_t direct_node_abort_backup(node_client_base & handle, const chord::endpoint & node)
{
    return exchange(handle, node, direct::backup_abort{}, no_content);
}

} // namespace yvo::client
