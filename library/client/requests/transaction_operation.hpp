#pragma once

// One operation of a transaction run: its requests (one, or two for a typed
// removal) sent through the transaction, the reply read as the operation's
// kind says, the outcome and values written into its record.

#include "client/entries/entry_value_codec.hpp"
#include "client/entries/entry_value_output.hpp"
#include "client/requests/batch_token.hpp"
#include "client/requests/tracked_copy.hpp"
#include "client/requests/transaction.hpp"
#include "client/requests/transaction_treatments.hpp"
#include "records/entries/entry_type_mapping.hpp"
#include "serialization/codec.hpp"
#include "serialization/kernel/entry_metadata_codec.hpp"
#include "serialization/timespec_codec.hpp"

#include <yvo/operation.h>

namespace yvo::client {

namespace detail {

inline boost::system::error_code decode_timespec(slice content, yvo::timespec & value)
{
    serialization::read_view input = content;
    return serialization::decode(input, value);
}

inline boost::system::error_code decode_metadata(slice content, kernel::entry_metadata & value)
{
    serialization::read_view input = content;
    return serialization::decode(input, value);
}

inline boost::system::error_code decode_removal(slice content, bool & decoded)
{
    decoded = true;
    return decode_removal_record(content);
}

using timespec_reply = treatment::decoded_content<yvo::timespec, decltype(&decode_timespec)>;
using metadata_reply = treatment::decoded_content<kernel::entry_metadata, decltype(&decode_metadata)>;
using removal_reply = treatment::decoded_content<bool, decltype(&decode_removal)>;
using entry_value_reply = treatment::decoded_content<entry_value, decltype(&decode_entry_value)>;

inline yvo_error_t created_or_ok(yvo_error_t outcome, const treatment::value64 & flag) noexcept
{
    return outcome == yvo_e_ok && flag.as_flag() ? yvo_e_ok_created : outcome;
}

// Writes a type-14 value: -1 nothing, 1 integer, 0 a tracked copy of the
// bytes, 10 double, 11 timestamp.
inline void write_entry_value(objects_tracker & objects, yvo_operation_get_entry_t & out,
                              const entry_value & value)
{
    if (write_scalar_entry_value(out, value)) return;
    out.entry_type = yvo_entry_blob;
    out.content = track_copy(objects, slice{value.content.data(), value.content.size()}, "batch operation");
    out.content_size = value.content.size();
}

} // namespace detail

// Runs operation `op` whose `count` requests start at `first` in `ordered`;
// returns and records its outcome. Kinds that send nothing inside a
// transaction (trim and the unknown ones) keep their error and do not stop
// the run.
template <typename Handle>
yvo_error_t run_transaction_operation(Handle & handle, transaction<Handle> & tx, yvo_operation_t & op,
                                      const aliased_batch & ordered, std::size_t first, std::size_t count)
{
    if (count == 0) return yvo_e_ok;
    const auto send = [&](std::size_t offset, auto & treat) {
        return tx.request_process_reply(ordered.aliases[first + offset], ordered.requests[first + offset],
                                        treat);
    };
    perf_tracker & tracker = handle.perf();
    yvo_error_t outcome = op.error;

    switch (op.type) {
    case yvo_op_blob_get:
    case yvo_op_blob_compare_and_swap:
    case yvo_op_blob_get_and_update:
    case yvo_op_string_get:
    case yvo_op_string_compare_and_swap:
    case yvo_op_string_get_and_update: {
        treatment::alloc_get treat{tracker, handle.objects()};
        outcome = send(0, treat);
        // Every content kind starts with the content pointer and its size.
        op.blob_get.content = treat.content;
        op.blob_get.content_size = treat.size;
        break;
    }
    case yvo_op_blob_put:
    case yvo_op_has_tag:
    case yvo_op_int_put:
    case yvo_op_double_put:
    case yvo_op_string_put:
    case yvo_op_timestamp_put:
    case yvo_op_remove_tag_links:
    case yvo_op_insert_tag_root:
    case yvo_op_attach_tag: {
        treatment::status_only treat{tracker};
        outcome = send(0, treat);
        break;
    }
    case yvo_op_blob_update:
    case yvo_op_int_update:
    case yvo_op_double_update:
    case yvo_op_string_update:
    case yvo_op_timestamp_update: {
        treatment::value64 treat{tracker};
        outcome = detail::created_or_ok(send(0, treat), treat);
        break;
    }
    case yvo_op_int_get:
    case yvo_op_int_add:
    case yvo_op_double_get:
    case yvo_op_double_add: {
        treatment::value64 treat{tracker};
        outcome = send(0, treat);
        // The value, or the result of an add, is the first field of the kind.
        if (outcome == yvo_e_ok) std::memcpy(&op.int_get.value, &treat.value, sizeof treat.value);
        break;
    }
    case yvo_op_get_entry_type: {
        detail::metadata_reply treat{tracker, &detail::decode_metadata};
        outcome = send(0, treat);
        if (outcome == yvo_e_ok) op.get_entry_type.entry_type = map_entry_type(treat.value.type);
        break;
    }
    case yvo_op_get_entry: {
        detail::entry_value_reply treat{tracker, &decode_entry_value};
        outcome = send(0, treat);
        detail::write_entry_value(handle.objects(), op.get_entry,
                                  outcome == yvo_e_ok ? treat.value : entry_value{});
        break;
    }
    case yvo_op_timestamp_get:
    case yvo_op_timestamp_add: {
        detail::timespec_reply treat{tracker, &detail::decode_timespec};
        outcome = send(0, treat);
        if (outcome == yvo_e_ok) op.timestamp_get.value = {treat.value.tv_sec, treat.value.tv_nsec};
        break;
    }
    case yvo_op_blob_remove:
    case yvo_op_int_remove:
    case yvo_op_double_remove:
    case yvo_op_string_remove:
    case yvo_op_timestamp_remove: {
        detail::removal_reply removal{tracker, &detail::decode_removal};
        outcome = send(0, removal);
        if (outcome == yvo_e_ok && count > 1) {
            treatment::status_only links{tracker};
            outcome = send(1, links);
        }
        break;
    }
    case yvo_op_detach_tag: {
        detail::removal_reply treat{tracker, &detail::decode_removal};
        outcome = send(0, treat);
        break;
    }
    default:
        return yvo_e_ok;
    }
    op.error = outcome;
    return outcome;
}

} // namespace yvo::client
