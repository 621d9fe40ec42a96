#include "client/requests/batch_results.hpp"

#include "client/entries/entry_value_codec.hpp"
#include "client/entries/entry_value_output.hpp"
#include "client/requests/operation_payload.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/tracked_copy.hpp"
#include "compression/compressor.hpp"
#include "errors/map_error.hpp"
#include "errors/serialization_error.hpp"
#include "records/entries/entry_type_mapping.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/codec.hpp"
#include "serialization/kernel/entry_metadata_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/timespec_codec.hpp"

#include <bit>
#include <cstring>
#include <memory>

namespace yvo::client {

namespace {

using serialization::read_view;

constexpr const char * associated_label = "associated buffer";
constexpr const char * batch_label = "batch operation";

slice content_of(const protocol::result & result) noexcept
{
    return {result.content.data(), result.content.size()};
}

yvo_error_t status_error(const protocol::result & result) noexcept
{
    return result.error.failed() ? map_error(result.error, yvo_e_origin_system_remote) : yvo_e_ok;
}

yvo_error_t decoded(const boost::system::error_code & error) noexcept
{
    return map_error(error, yvo_e_origin_system_local);
}

// The content, expanded when it is a legacy compressed blob, with the shared
// owner of the bytes it views.
std::pair<slice, std::shared_ptr<const buffer>> expand(slice content, const shared_buffer & reply_buffer)
{
    compression::data_decompressor decompressor{content, {}, {}};
    decompressor.uncompress();
    if (decompressor.storage) return {decompressor.output, std::move(decompressor.storage)};
    return {decompressor.output, reply_buffer};
}

void register_owner(objects_tracker & objects, std::span<yvo_operation_t> ops,
                    std::shared_ptr<const buffer> owner, const char * label)
{
    objects.track(ops.data(), make_any_unique<std::shared_ptr<const buffer>>(std::move(owner)), label);
}

// Class 2: the content is delivered even with a failed status.
void read_content(objects_tracker & objects, std::span<yvo_operation_t> ops, yvo_operation_t & op,
                  const protocol::result & result, const shared_buffer & reply_buffer)
{
    // Every content kind starts with the content pointer and its size.
    auto & out = op.blob_get;
    const slice content = content_of(result);
    if (content.empty()) {
        out.content = nullptr;
        out.content_size = 0;
        op.error = status_error(result);
        return;
    }
    auto [bytes, owner] = expand(content, reply_buffer);
    out.content_size = bytes.size();
    if (bytes.empty()) {
        op.error = yvo_e_invalid_reply;
        return;
    }
    out.content = bytes.data();
    register_owner(objects, ops, std::move(owner), associated_label);
    op.error = status_error(result);
}

// Class 8: a tagged value of any kind.
void read_any_value(objects_tracker & objects, std::span<yvo_operation_t> ops, yvo_operation_t & op,
                    const protocol::result & result)
{
    auto & out = op.get_entry;
    if (result.error.failed() || result.content.size() == 0) {
        op.error = result.error.failed() ? status_error(result) : yvo_e_invalid_reply;
        out.entry_type = yvo_entry_uninitialized;
        return;
    }
    entry_value value;
    const auto error = decode_entry_value(content_of(result), value);
    op.error = decoded(error);
    if (error) {
        out.entry_type = yvo_entry_uninitialized;
        return;
    }
    if (write_scalar_entry_value(out, value)) return;
    compression::data_decompressor decompressor{slice{value.content.data(), value.content.size()}, {}, {}};
    decompressor.uncompress();
    out.entry_type = yvo_entry_blob;
    out.content = track_copy(objects, decompressor.output, batch_label, ops.data());
    out.content_size = decompressor.output.size();
}

// Classes 3 and 9: the 64-bit value of the result, as an integer or as the
// bits of a double; the add kinds keep it in their first field too.
void read_value(yvo_operation_t & op, const protocol::result & result)
{
    if (result.error.failed()) {
        op.error = status_error(result);
        return;
    }
    // int_get.value, int_add.result, double_get.value and double_add.result
    // all sit at the start of the kind's part.
    std::memcpy(&op.int_get.value, &result.value, sizeof result.value);
    op.error = yvo_e_ok;
}

// A reply that must carry content: its failure, or an empty content, becomes
// the operation's error and false.
bool has_content(yvo_operation_t & op, const protocol::result & result)
{
    if (result.error.failed()) {
        op.error = status_error(result);
        return false;
    }
    if (result.content.size() == 0) {
        op.error = yvo_e_invalid_reply;
        return false;
    }
    return true;
}

void read_timestamp(yvo_operation_t & op, const protocol::result & result)
{
    // timestamp_get.value and timestamp_add.result share the first field.
    auto & field = op.timestamp_get.value;
    field = {0, 0};
    if (!has_content(op, result)) return;
    read_view input = content_of(result);
    yvo::timespec time;
    const auto error = serialization::decode(input, time);
    if (!error) field = {time.tv_sec, time.tv_nsec};
    op.error = decoded(error);
}

void read_metadata(yvo_operation_t & op, const protocol::result & result)
{
    if (!has_content(op, result)) return;
    read_view input = content_of(result);
    kernel::entry_metadata metadata;
    const auto error = serialization::decode(input, metadata);
    op.error = decoded(error);
    if (!error) op.get_entry_type.entry_type = map_entry_type(metadata.type);
}

void read_removal(yvo_operation_t & op, const protocol::result & result)
{
    if (result.error.failed())
        op.error = status_error(result);
    else if (result.content.size() == 0)
        op.error = yvo_e_invalid_reply;
    else
        op.error = decoded(decode_removal_record(content_of(result)));
}

} // namespace

bool update_result(perf_tracker & tracker, objects_tracker & objects, std::span<yvo_operation_t> ops,
                   const chord::chord_carrier_reply & reply, const shared_buffer & reply_buffer)
{
    if (reply.request_id >= ops.size()) return false;
    yvo_operation_t & op = ops[reply.request_id];
    if (!known_operation_kind(op.type)) return false;
    const protocol::result & result = reply.result;

    const reply_class kind = operation_expects[op.type];
    if (kind == reply_class::status || kind == reply_class::tag_status) {
        yvo::uuid ignored;
        op.error = node_treat_reply{tracker, ignored}(result).error;
        return true;
    }
    record_profile(tracker, result);
    switch (kind) {
    case reply_class::content:
        read_content(objects, ops, op, result, reply_buffer);
        break;
    case reply_class::integer:
    case reply_class::floating:
        read_value(op, result);
        break;
    case reply_class::trimmed:
        op.trim.size = result.error.failed() ? 0 : result.value;
        op.error = status_error(result);
        break;
    case reply_class::removal:
        read_removal(op, result);
        break;
    case reply_class::metadata:
        read_metadata(op, result);
        break;
    case reply_class::update:
        op.error = result.error.failed() ? status_error(result)
                   : result.value != 0   ? yvo_e_ok_created
                                         : yvo_e_ok;
        break;
    case reply_class::any_value:
        read_any_value(objects, ops, op, result);
        break;
    case reply_class::timestamp:
        read_timestamp(op, result);
        break;
    default:
        break;
    }
    return true;
}

} // namespace yvo::client
