#include "client/requests/operation_payload.hpp"

#include "errors/client_error.hpp"
#include "errors/map_error.hpp"
#include "records/entries/tag_names.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include <cstring>
#include <string_view>

namespace yvo::client {

namespace {

using rc = reply_class;

boost::system::error_code invalid_argument() noexcept
{
    return {EINVAL, boost::system::generic_category()};
}

// A name of at most `max_alias_length` bytes, read no further.
std::string_view bounded_name(const char * text) noexcept
{
    return text == nullptr ? std::string_view{} : std::string_view{text, alias_length(text)};
}

// Longer than an entry name may be: a byte beyond the limit is not the end.
bool too_long(const char * text) noexcept
{
    return text != nullptr && ::strnlen(text, max_alias_length + 1) > max_alias_length;
}

std::string_view whole(const char * text) noexcept
{
    return text == nullptr ? std::string_view{} : std::string_view{text};
}

// The text an operation routes by directly (its alias, or the tag of a root
// insertion); null for the kinds whose name is derived.
const char * direct_name(const yvo_operation_t & op) noexcept
{
    switch (op.type) {
    case yvo_op_has_tag:
    case yvo_op_remove_tag_links:
    case yvo_op_attach_tag:
    case yvo_op_detach_tag:
        return nullptr;
    case yvo_op_insert_tag_root:
        return op.insert_tag_root.tag;
    default:
        return op.alias;
    }
}

protocol::bytes bytes_of(const void * data, std::uint64_t size) noexcept
{
    return {data, static_cast<std::size_t>(size)};
}

yvo::timespec wire_time(const yvo_timespec_t & value) noexcept
{
    return {value.tv_sec, value.tv_nsec};
}

constexpr std::uint8_t removed_entry_type(std::uint32_t type) noexcept
{
    constexpr std::uint8_t types[] = {0, 1, 10, 12, 11};
    return types[type - yvo_op_blob_remove];
}

} // namespace

const std::array<reply_class, operation_kind_count> operation_expects = {
    rc::content,   rc::status,     rc::update,  rc::status,   rc::content,  rc::content,   rc::removal,
    rc::removal,   rc::tag_status, rc::status,  rc::update,   rc::integer,  rc::integer,   rc::metadata,
    rc::any_value, rc::status,     rc::update,  rc::floating, rc::floating, rc::content,   rc::status,
    rc::update,    rc::content,    rc::content, rc::status,   rc::update,   rc::timestamp, rc::timestamp,
    rc::status,    rc::status,     rc::status,  rc::status,   rc::status,   rc::trimmed,   rc::status,
    rc::status,    rc::status,     rc::removal,
};

const std::array<bool, operation_kind_count> operation_allows_reserved_alias = [] {
    std::array<bool, operation_kind_count> allowed{};
    for (const auto kind :
         {yvo_op_blob_get, yvo_op_has_tag, yvo_op_get_entry_type, yvo_op_attach_tag, yvo_op_detach_tag})
        allowed[kind] = true;
    return allowed;
}();

alias<> get_alias(const yvo_operation_t & op)
{
    switch (op.type) {
    case yvo_op_has_tag:
    case yvo_op_attach_tag:
    case yvo_op_detach_tag:
        return compute_tag_link_alias(slice{whole(op.has_tag.tag)}, slice{whole(op.alias)});
    case yvo_op_remove_tag_links:
        return make_alias(tag_leaf_suffix(slice{whole(op.alias)}));
    case yvo_op_insert_tag_root:
        return make_alias(std::string{bounded_name(op.insert_tag_root.tag)});
    default:
        return make_alias(std::string{bounded_name(op.alias)});
    }
}

yvo::timespec absolute_time64_to_timestamp(std::int64_t milliseconds) noexcept
{
    if (milliseconds == 0) return {0, 0};
    if (milliseconds == -1) return protocol::keep_expiry;
    return {milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
}

namespace detail {

bool payload_maker::valid_tag(const tag_update_attach_t & tag) const
{
    const std::size_t length = tag.tag == nullptr ? 0 : ::strnlen(tag.tag, max_alias_length + 1);
    if (length == 0 || length > max_alias_length) {
        *error = invalid_argument();
        return false;
    }
    if (std::string_view{tag.tag, length}.starts_with("..")) {
        *error = make_error_code(client::error::reserved_alias);
        return false;
    }
    return true;
}

protocol::opaque_payload payload_maker::operator()(const yvo_operation_t & op) const
{
    namespace p = protocol;
    const p::bytes name{alias.data(), alias.size()};
    const auto emit = [&](const auto & message) {
        auto [code, payload, owner] = p::serialize_as_payload(message);
        *error = code;
        if (code) return p::opaque_payload{};
        buffers->push_back(std::move(owner));
        return payload;
    };
    const auto refuse = [&] {
        *error = invalid_argument();
        return p::opaque_payload{};
    };
    const auto has_content = [](const void * data, std::uint64_t size) {
        return data != nullptr && size != 0;
    };

    switch (op.type) {
    case yvo_op_blob_get:
    case yvo_op_string_get:
        return emit(p::common::get{{},
                                   name,
                                   op.blob_get.content_offset,
                                   op.blob_get.content_size,
                                   std::uint8_t(op.type == yvo_op_blob_get ? 0 : 12)});
    case yvo_op_int_get:
        return emit(p::common::get{{}, name, 0, 0, 1});
    case yvo_op_get_entry:
        return emit(p::common::get{{}, name, 0, 0, 255});
    case yvo_op_double_get:
        return emit(p::common::get{{}, name, 0, 0, 10});
    case yvo_op_timestamp_get:
        return emit(p::common::get{{}, name, 0, 0, 11});

    case yvo_op_blob_put:
    case yvo_op_blob_update:
    case yvo_op_string_put:
    case yvo_op_string_update: {
        const auto & put = op.blob_put;
        if (!has_content(put.content, put.content_size)) return refuse();
        const p::bytes content = bytes_of(put.content, put.content_size);
        const auto expiry = absolute_time64_to_timestamp(put.expiry_time);
        if (op.type == yvo_op_blob_put) return emit(p::blob::put{{}, name, content, expiry});
        if (op.type == yvo_op_blob_update) return emit(p::blob::update{{}, name, content, expiry});
        if (op.type == yvo_op_string_put) return emit(p::string::put{{}, name, content, expiry});
        return emit(p::string::update{{}, name, content, expiry});
    }
    case yvo_op_blob_compare_and_swap:
    case yvo_op_string_compare_and_swap: {
        const auto & cas = op.blob_cas;
        if (!has_content(cas.new_content, cas.new_content_size)) return refuse();
        const p::bytes content = bytes_of(cas.new_content, cas.new_content_size);
        const p::bytes comparand = bytes_of(cas.comparand, cas.comparand_size);
        const auto expiry = absolute_time64_to_timestamp(cas.expiry_time);
        if (op.type == yvo_op_blob_compare_and_swap)
            return emit(p::blob::compare_and_swap{{}, name, content, comparand, expiry});
        return emit(p::string::compare_and_swap{{}, name, content, comparand, expiry});
    }
    case yvo_op_blob_get_and_update:
    case yvo_op_string_get_and_update: {
        const auto & update = op.blob_get_and_update;
        if (!has_content(update.new_content, update.new_content_size)) return refuse();
        const p::bytes content = bytes_of(update.new_content, update.new_content_size);
        const auto expiry = absolute_time64_to_timestamp(update.expiry_time);
        if (op.type == yvo_op_blob_get_and_update)
            return emit(p::blob::get_and_update{{}, name, content, 0, expiry});
        return emit(p::string::get_and_update{{}, name, content, 12, expiry});
    }

    case yvo_op_int_put:
        return emit(p::integer::put{
            {}, name, op.int_put.value, absolute_time64_to_timestamp(op.int_put.expiry_time)});
    case yvo_op_int_update:
        return emit(p::integer::update{
            {}, name, op.int_update.value, absolute_time64_to_timestamp(op.int_update.expiry_time)});
    case yvo_op_int_add:
        return emit(p::integer::add{{}, name, op.int_add.addend, protocol::keep_expiry});
    case yvo_op_double_put:
        return emit(p::double_::put{
            {}, name, op.double_put.value, absolute_time64_to_timestamp(op.double_put.expiry_time)});
    case yvo_op_double_update:
        return emit(p::double_::update{
            {}, name, op.double_update.value, absolute_time64_to_timestamp(op.double_update.expiry_time)});
    case yvo_op_double_add:
        return emit(p::double_::add{{}, name, op.double_add.addend, protocol::keep_expiry});
    case yvo_op_timestamp_put:
        return emit(p::timestamp::put{{},
                                      name,
                                      wire_time(op.timestamp_put.value),
                                      absolute_time64_to_timestamp(op.timestamp_put.expiry_time)});
    case yvo_op_timestamp_update:
        return emit(p::timestamp::update{{},
                                         name,
                                         wire_time(op.timestamp_update.value),
                                         absolute_time64_to_timestamp(op.timestamp_update.expiry_time)});
    case yvo_op_timestamp_add:
        return emit(p::timestamp::add{{}, name, wire_time(op.timestamp_add.addend), protocol::keep_expiry});

    case yvo_op_get_entry_type:
        return emit(p::common::get_metadata{{}, name});
    case yvo_op_has_tag:
        if (!valid_tag(op.has_tag)) return {};
        return emit(p::common::get_metadata{{}, name});
    case yvo_op_blob_remove:
    case yvo_op_int_remove:
    case yvo_op_double_remove:
    case yvo_op_string_remove:
    case yvo_op_timestamp_remove:
        return emit(p::common::remove{{}, name, removed_entry_type(op.type)});
    case yvo_op_trim:
        return emit(p::common::trim_entry{{}, name});
    case yvo_op_remove_tag_links:
        return emit(p::common::remove_by_affix{{}, name, 2});
    case yvo_op_insert_tag_root:
        return emit(p::tag::root_insert{{}, name});
    case yvo_op_attach_tag:
        if (!valid_tag(op.attach_tag)) return {};
        return emit(p::tag::leaf_insert{{}, name});
    case yvo_op_detach_tag:
        if (!valid_tag(op.detach_tag)) return {};
        return emit(p::common::remove{{}, name, 7});
    default:
        return refuse();
    }
}

} // namespace detail

boost::system::error_code make_opaque_payload(yvo_operation_t & op, batch_token & token,
                                              const alias<> & alias, protocol::opaque_payload & payload)
{
    payload = {};
    if (alias.name.empty()) {
        op.error = yvo_e_invalid_argument;
        return invalid_argument();
    }
    if (too_long(direct_name(op))) {
        op.error = yvo_e_alias_too_long;
        return invalid_argument();
    }
    if (!known_operation_kind(op.type)) {
        op.error = map_error(invalid_argument(), yvo_e_origin_system_local);
        return invalid_argument();
    }
    if (!operation_allows_reserved_alias[op.type] && alias.name.starts_with("..")) {
        op.error = yvo_e_reserved_alias;
        return invalid_argument();
    }

    // The name travels with its terminating zero, which std::string keeps.
    boost::system::error_code error;
    const detail::payload_maker maker{slice{alias.name.c_str(), alias.name.size() + 1}, &token.buffers,
                                      &error};
    payload = maker(op);
    if (error) op.error = map_error(error, yvo_e_origin_system_local);
    return error;
}

} // namespace yvo::client
