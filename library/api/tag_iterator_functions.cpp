// The tag iterator record of the flat interface. The record checks run
// before the frame, so a record that is not open writes no last error;
// then the frame (with its retries) runs on the handle the record holds.

#include "api/call_frame.hpp"
#include "api/entry_validators.hpp"
#include "api/stabilized_wrapper.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/tags/tag_iterator.hpp"
#include "errors/result_code.hpp"

#include <yvo/tag.h>

#include <cstring>
#include <memory>

namespace {

using yvo::client::const_internal_tag_iterator;
using yvo::client::node_client_base;

constexpr std::uint64_t open_record_magic = 0x5E271337u;
constexpr std::uint64_t closed_record_magic = 0xDEADBEEFu;

const_internal_tag_iterator * walk_of(const yvo_tag_iterator_t & record) noexcept
{
    return static_cast<const_internal_tag_iterator *>(record.internal);
}

// Mirrors the walk's current entry into the record.
void refresh_record(yvo_tag_iterator_t & record) noexcept
{
    const const_internal_tag_iterator * walk = walk_of(record);
    if (walk == nullptr) {
        record.alias = nullptr;
        record.type = yvo_entry_uninitialized;
        record.magic = closed_record_magic;
        return;
    }
    record.alias = walk->current_alias().empty() ? nullptr : walk->current_alias().c_str();
    record.type = static_cast<yvo_entry_type_t>(walk->current_type());
    record.magic = open_record_magic;
}

// 0 for an open record on a live handle.
yvo_error_t check_open_record(const yvo_tag_iterator_t * record) noexcept
{
    if (record == nullptr || record->magic != open_record_magic || record->internal == nullptr)
        return yvo_e_invalid_iterator;
    if (yvo::api::live_client(record->handle) == nullptr) return yvo_e_invalid_handle;
    return yvo_e_ok;
}

// A move of the walk: on 0 the record shows the new entry; otherwise it
// keeps the entry it showed.
template <typename Move>
yvo_error_t move_record(yvo_tag_iterator_t * record, const char * name, Move && move) noexcept
{
    if (const yvo_error_t refused = check_open_record(record)) return refused;
    return yvo::api::with_handle_stabilized(record->handle, name, [&](node_client_base & client) {
        const yvo_error_t moved = move(client, walk_of(*record));
        if (moved == yvo_e_ok) refresh_record(*record);
        return moved;
    });
}

} // namespace

extern "C" {

yvo_error_t yvo_tag_iterator_begin(yvo_handle_t handle, const char * tag, yvo_tag_iterator_t * iterator)
{
    // Held across attempts: a retried attempt frees the walk of the one
    // before it instead of leaking it.
    std::unique_ptr<const_internal_tag_iterator> made;
    const yvo_error_t result =
        yvo::api::with_handle_stabilized(handle, "yvo_tag_iterator_begin", [&](node_client_base & client) {
            yvo::api::validate_in_param(iterator, "iterator");
            const auto name = yvo::api::validate_unreserved_alias_string(tag, "tag");
            if (made) {
                iterator->internal = nullptr;
                refresh_record(*iterator);
                made.reset();
            }
            const yvo_error_t begun = yvo::client::make_begin_iterator(client, made, name);
            iterator->handle = handle;
            iterator->internal = made.get();
            refresh_record(*iterator);
            return begun;
        });
    // The record owns the walk from here on.
    static_cast<void>(made.release());
    return result;
}

yvo_error_t yvo_tag_iterator_next(yvo_tag_iterator_t * iterator)
{
    return move_record(iterator, "yvo_tag_iterator_next",
                       [](node_client_base & client, const_internal_tag_iterator * walk) {
                           return yvo::client::iterator_next(client, walk);
                       });
}

yvo_error_t yvo_tag_iterator_previous(yvo_tag_iterator_t * iterator)
{
    return move_record(iterator, "yvo_tag_iterator_previous",
                       [](node_client_base & client, const_internal_tag_iterator * walk) {
                           return yvo::client::iterator_previous(client, walk);
                       });
}

yvo_error_t yvo_tag_iterator_close(yvo_tag_iterator_t * iterator)
{
    if (const yvo_error_t refused = check_open_record(iterator)) return refused;
    return yvo::api::with_handle_stabilized(
        iterator->handle, "yvo_tag_iterator_close", [&](node_client_base & client) {
            const yvo_error_t closed = yvo::client::close_iterator(client, walk_of(*iterator));
            if (yvo::client::is_failure(closed)) return closed;
            iterator->handle = nullptr;
            iterator->internal = nullptr;
            refresh_record(*iterator);
            return yvo_e_ok;
        });
}

yvo_error_t yvo_tag_iterator_copy(const yvo_tag_iterator_t * source, yvo_tag_iterator_t * copy)
{
    if (const yvo_error_t refused = check_open_record(source)) return refused;
    return yvo::api::with_handle_stabilized(source->handle, "yvo_tag_iterator_copy", [&](node_client_base &) {
        yvo::api::validate_in_param(copy, "copy output parameter");
        std::memset(static_cast<void *>(copy), 0, sizeof *copy);
        auto twin = std::make_unique<const_internal_tag_iterator>(*walk_of(*source));
        copy->handle = source->handle;
        copy->internal = twin.release();
        refresh_record(*copy);
        return yvo_e_ok;
    });
}

} // extern "C"
