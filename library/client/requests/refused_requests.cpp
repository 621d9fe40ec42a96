#include "client/requests/refused_requests.hpp"

#include "client/tables/delete_where_duplicate_message.hpp"
#include "client/tables/delete_where_message.hpp"
#include "client/tables/evaluate_aggregation_message.hpp"
#include "client/tables/evaluate_select_message.hpp"
#include "client/tables/update_where_message.hpp"
#include "errors/map_error.hpp"
#include "records/entries/bucket_names.hpp"
#include "records/entries/symbol_table_names.hpp"
#include "records/entries/tag_names.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/codec.hpp"
#include "serialization/protocol/blob_messages.hpp"
#include "serialization/protocol/common/acl_messages.hpp"
#include "serialization/protocol/common/disk_usage.hpp"
#include "serialization/protocol/common/expiry.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/control/admin_messages.hpp"
#include "serialization/protocol/control/users_info.hpp"
#include "serialization/protocol/direct_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/payload_header.hpp"
#include "serialization/protocol/string_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "serialization/protocol/ts/column_aggregates.hpp"
#include "serialization/protocol/ts/create_table.hpp"
#include "serialization/protocol/ts/disk_usage.hpp"
#include "serialization/protocol/ts/get_range.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"
#include "serialization/protocol/ts/table_listings.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <variant>

namespace yvo::client {

namespace {

using auth::privilege;

serialization::read_view payload_of(const chord::chord_carrier_request & request) noexcept
{
    return {request.payload.data, static_cast<std::size_t>(request.payload.size)};
}

std::uint16_t message_number(const chord::chord_carrier_request & request) noexcept
{
    auto input = payload_of(request);
    protocol::payload_header header;
    return serialization::decode(input, header) ? 0 : header.number;
}

// An alias field's text: its bytes less the terminating zero.
std::string alias_field_text(const boost::asio::const_buffer & field)
{
    std::string text{static_cast<const char *>(field.data()), field.size()};
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// The message behind the header; false when it does not decode.
template <typename Message>
bool decode_behind_header(const chord::chord_carrier_request & request, Message & out)
{
    auto input = payload_of(request);
    protocol::payload_header header;
    return !serialization::decode(input, header) && !serialization::decode(input, out);
}

// The alias most requests carry first, behind the header; empty when none.
std::string leading_alias(const chord::chord_carrier_request & request)
{
    boost::asio::const_buffer name;
    return decode_behind_header(request, name) ? alias_field_text(name) : std::string{};
}

refused_request on_table(const chord::chord_carrier_request & request, privilege right)
{
    return {refused_need::on_table, right, leading_alias(request), 0};
}

// A removal, or a tag link put on an entry or taken off it: a link's alias
// names the tagged entry, whose SET_ACL the link needs.
refused_request removal_or_link(const chord::chord_carrier_request & request)
{
    std::string alias = leading_alias(request);
    std::string linked;
    if (tag_link_parser::get_entry_alias(alias.data(), alias.data() + alias.size(), linked))
        return {refused_need::on_entry, privilege::SET_ACL, std::move(linked), 0};
    return {refused_need::on_entry, privilege::DROP, std::move(alias), 0};
}

refused_request pushed(const chord::chord_carrier_request & request)
{
    protocol::ts::decoded_batch_push message;
    if (protocol::ts::decode_batch_push(payload_of(request), message)) return {};
    if (message_number(request) == protocol::ts::batch_push_truncate::number)
        return {refused_need::truncation, privilege::DELETE, std::move(message.table), 0};
    return {refused_need::on_table, privilege::INSERT, std::move(message.table), 0};
}

// The symbol table whose entry `alias` is: the name after the version or
// index prefix, or between the symbol or code prefix and the full stop
// before the symbol or the code (a new table's name holds none); empty for
// another entry.
std::string symbol_table_of(std::string_view alias)
{
    namespace names = symbol_table_names;
    for (const std::string_view whole : {names::version_root, names::index_root})
        if (alias.starts_with(whole)) return std::string{alias.substr(whole.size())};
    if (!alias.starts_with(names::root)) return {};
    std::string_view rest = alias.substr(names::root.size());
    for (const std::string_view part : {names::symbol_part, names::code_part})
        if (rest.starts_with(part)) {
            rest.remove_prefix(part.size());
            return std::string{rest.substr(0, rest.find('.'))};
        }
    return {};
}

// The table whose move marker or move generation `alias` names: a change
// of the table's time to live writes them, which needs ALTER on the table
// as the change itself does. Empty for another entry.
std::string table_of_move_entry(std::string_view alias)
{
    const std::string_view table = extract_ts_alias_from_bucket_alias_view(alias);
    if (table.empty()) return {};
    if (alias != compute_ts_move_marker_alias(slice{table}).name &&
        alias != compute_ts_move_generation_alias(slice{table}).name)
        return {};
    return std::string{table};
}

// Whether `alias` names a string of a symbol table or a code's text, rather
// than its version or its count.
bool is_symbol_or_code(std::string_view alias)
{
    namespace names = symbol_table_names;
    if (!alias.starts_with(names::root)) return false;
    const std::string_view rest = alias.substr(names::root.size());
    return rest.starts_with(names::symbol_part) || rest.starts_with(names::code_part);
}

// `changes`: the request changes what the entry holds (an update, an
// addition, an expiry), rather than making it.
refused_request on_single_entry(const chord::chord_carrier_request & request, refused_need need,
                                bool changes = false)
{
    std::string alias = leading_alias(request);
    if (need == refused_need::entry_write)
        if (std::string table = table_of_move_entry(alias); !table.empty())
            return {refused_need::on_table, privilege::ALTER, std::move(table), 0};
    if (need == refused_need::entry_read || need == refused_need::entry_write)
        if (std::string symtable = symbol_table_of(alias); !symtable.empty()) {
            if (need == refused_need::entry_read)
                return {refused_need::symbol_table_read, privilege::DENIED, std::move(symtable), 0};
            return {changes && is_symbol_or_code(alias) ? refused_need::symbol_table_change
                                                        : refused_need::symbol_table_write,
                    privilege::DENIED, std::move(symtable), 0};
        }
    return {need, privilege::DENIED, std::move(alias), 0};
}

// The symbol tables `columns` name, each once, in their order.
std::vector<std::string> named_symbol_tables(const std::vector<kernel::column_description> & columns)
{
    std::vector<std::string> names;
    for (const auto & column : columns)
        if (column.symtable.size() != 0) {
            std::string name{static_cast<const char *>(column.symtable.data()), column.symtable.size()};
            if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
        }
    return names;
}

// The making of a table: CREATE of the user's own, and the right to write
// the symbol tables it names that exist.
refused_request created_table(const chord::chord_carrier_request & request)
{
    refused_request refused{refused_need::to_create, privilege::CREATE, leading_alias(request), 0};
    if (message_number(request) != protocol::ts::create_root::number) return refused;
    auto input = payload_of(request);
    protocol::payload_header header;
    boost::asio::const_buffer table;
    std::uint64_t shard_size = 0, ttl = 0;
    std::vector<kernel::column_description> columns;
    if (!serialization::decode(input, header) && !serialization::decode(input, table) &&
        !serialization::decode(input, shard_size) && !serialization::decode(input, ttl) &&
        !serialization::decode(input, columns))
        refused.symbol_tables = named_symbol_tables(columns);
    return refused;
}

refused_request added_columns(const chord::chord_carrier_request & request)
{
    refused_request refused = on_table(request, privilege::ALTER);
    protocol::ts::insert_columns message;
    if (decode_behind_header(request, message)) refused.symbol_tables = named_symbol_tables(message.columns);
    return refused;
}

// What the nodes' administration serves: the whole cluster's or one node's
// state, whatever entry a request names.
bool is_administration(std::uint16_t number) noexcept
{
    namespace control = protocol::control;
    namespace direct = protocol::direct;
    static constexpr std::uint16_t numbers[] = {
        control::purge_all::number,
        control::purge_cache::number,
        control::trim_all::number,
        control::background_trim_progress::number,
        control::background_trim_abort::number,
        control::compact::number,
        control::compact_progress::number,
        control::compact_abort::number,
        control::sync_with_master::number,
        control::sync_with_master_progress::number,
        control::persistence_option::number,
        control::set_system_option::number,
        control::range_updater::number,
        control::interrupt_partition::number,
        protocol::common::trim_entry::number,
        direct::backup::number,
        direct::backup_s3::number,
        direct::backup_progress::number,
        direct::backup_s3_progress::number,
        direct::backup_abort::number,
        direct::get::number,
        direct::get_by_affix::number,
        direct::int_put::number,
        direct::int_update::number,
        direct::int_add::number,
        direct::remove::number,
        direct::blob_put::number,
        direct::blob_update::number,
    };
    return std::ranges::find(numbers, number) != std::end(numbers);
}

template <typename Change>
refused_request grant_change(const chord::chord_carrier_request & request, refused_need need)
{
    Change message;
    if (!decode_behind_header(request, message)) return {};
    return {need, need == refused_need::grants ? privilege::GRANT : privilege::SET_ACL,
            alias_field_text(message.name), message.to_add};
}

refused_request copied_acls(const chord::chord_carrier_request & request)
{
    protocol::common::copy_inherited_acls message;
    if (!decode_behind_header(request, message)) return {};
    std::uint64_t given = 0;
    for (const auto & [uid, privileges] : message.to_hand_down.entries())
        given |= privileges.specific | privileges.parent;
    return {refused_need::links_hand_down, privilege::SET_ACL, alias_field_text(message.name),
            given & auth::bits(privilege::ALL)};
}

std::vector<refused_request> managed_users(const chord::chord_carrier_request & request)
{
    protocol::control::user_management message;
    if (!decode_behind_header(request, message))
        return {{refused_need::users, privilege::USER_MANAGE, {}, 0}};
    const std::uint64_t given = message.privileges & auth::bits(privilege::ALL);
    const refused_need need = message.action == 1 ? refused_need::user_made : refused_need::users;
    std::vector<refused_request> users;
    for (auto & name : message.user_names)
        users.push_back({need, privilege::USER_MANAGE, std::move(name), given});
    if (users.empty()) users.push_back({need, privilege::USER_MANAGE, {}, given});
    return users;
}

bool is_access_denied(const protocol::result & result) noexcept
{
    return result.error.failed() &&
           map_error(result.error, yvo_e_origin_system_remote) == yvo_e_access_denied;
}

thread_local refused_requests_ptr current_list;

refused_request described_one(const chord::chord_carrier_request & request)
{
    namespace ts = protocol::ts;
    namespace common = protocol::common;
    switch (message_number(request)) {
    case ts::evaluate_select::number:
    case ts::evaluate_aggregation::number:
    case ts::blob_aggregate::number:
    case ts::double_aggregate::number:
    case ts::int64_aggregate::number:
    case ts::timestamp_aggregate::number:
    case ts::bulk_reader::number:
    case ts::get_range::number:
    case ts::get_timestamps::number:
    case ts::get_shards::number:
        return on_table(request, privilege::SELECT);
    case ts::batch_push::number:
    case ts::batch_push_truncate::number:
    case ts::batch_push_async::number:
        return pushed(request);
    case ts::update_where::number:
        return on_table(request, privilege::UPDATE);
    case ts::delete_where::number:
    case ts::delete_range::number:
    case ts::delete_where_duplicate::number:
        return on_table(request, privilege::DELETE);
    case ts::create_root::number:
    case ts::create_aggregated_table_bucket::number:
        return created_table(request);
    case ts::insert_columns::number:
        return added_columns(request);
    case ts::alter_root::number:
    case ts::drop_columns::number:
    case ts::rename_columns::number:
    case ts::delete_columns::number:
    case ts::expire_by_size::number:
        return on_table(request, privilege::ALTER);
    case common::get_type_for_removal::number:
        return {refused_need::on_entry, privilege::DROP, leading_alias(request), 0};
    case common::remove::number:
    case common::get_and_remove::number:
    case common::remove_if::number:
    case protocol::tag::leaf_insert::number:
        return removal_or_link(request);
    case common::set_acl::number:
        return grant_change<common::set_acl>(request, refused_need::grants);
    case common::set_inherited_acl::number:
        return grant_change<common::set_inherited_acl>(request, refused_need::hand_down);
    case common::copy_inherited_acls::number:
        return copied_acls(request);
    case protocol::control::user_config::number:
        return {refused_need::users_configuration, privilege::USER_MANAGE, {}, 0};
    case protocol::control::get_users_info::number:
        return {refused_need::users_listing, privilege::USER_MANAGE, {}, 0};
    case common::get_acl::number:
        return on_single_entry(request, refused_need::grants_read);
    case ts::trim::number:
    case ts::repair::number:
    case ts::analyze::number:
    case ts::corrupt::number:
        return on_table(request, privilege::ALTER);
    case ts::disk_usage::number:
        return on_table(request, privilege::SELECT);
    case common::get::number:
    case common::disk_usage::number:
        return on_single_entry(request, refused_need::entry_read);
    case protocol::blob::put::number:
    case protocol::string::put::number:
    case protocol::integer::put::number:
    case protocol::double_::put::number:
    case protocol::timestamp::put::number:
        return on_single_entry(request, refused_need::entry_write);
    case protocol::blob::update::number:
    case protocol::blob::merge::number:
    case protocol::blob::get_and_update::number:
    case protocol::blob::compare_and_swap::number:
    case protocol::blob::compare_and_swap_partial::number:
    case protocol::string::update::number:
    case protocol::string::merge::number:
    case protocol::string::get_and_update::number:
    case protocol::string::compare_and_swap::number:
    case protocol::string::compare_and_swap_partial::number:
    case protocol::integer::update::number:
    case protocol::integer::add::number:
    case protocol::double_::update::number:
    case protocol::double_::add::number:
    case protocol::timestamp::update::number:
    case protocol::timestamp::add::number:
    case common::expires_at::number:
    case common::expires_from_now::number:
        return on_single_entry(request, refused_need::entry_write, true);
    default:
        if (is_administration(message_number(request)))
            return {refused_need::administration, privilege::SYSTEM, {}, 0};
        return {refused_need::other, privilege::DENIED, leading_alias(request), 0};
    }
}

} // namespace

std::vector<refused_request> describe_refused(const chord::chord_carrier_request & request)
{
    if (message_number(request) == protocol::control::user_management::number) return managed_users(request);
    return {described_one(request)};
}

void refused_requests::note(const chord::chord_carrier_request & request)
{
    auto described = describe_refused(request);
    const std::lock_guard lock{lock_};
    for (auto & refused : described)
        if (seen_.insert(refused).second) refused_.push_back(std::move(refused));
}

std::vector<refused_request> refused_requests::list() const
{
    const std::lock_guard lock{lock_};
    return refused_;
}

const refused_requests_ptr & current_refused_requests() noexcept
{
    return current_list;
}

refused_requests_scope::refused_requests_scope(refused_requests_ptr list) noexcept
    : before_{std::exchange(current_list, std::move(list))}
{
}

refused_requests_scope::~refused_requests_scope()
{
    current_list = std::move(before_);
}

void note_refused_requests(refused_requests & list, const chord::chord_message & request,
                           const chord::chord_message & reply) noexcept
{
    try {
        if (const auto * one = std::get_if<chord::chord_carrier_request>(&request)) {
            const auto * answer = std::get_if<chord::chord_carrier_reply>(&reply);
            if (answer != nullptr && is_access_denied(answer->result)) list.note(*one);
            return;
        }
        const auto * several = std::get_if<std::vector<chord::chord_carrier_request>>(&request);
        const auto * answers = std::get_if<std::vector<chord::chord_carrier_reply>>(&reply);
        if (several == nullptr || answers == nullptr) return;
        for (std::size_t i = 0; i < answers->size() && i < several->size(); ++i)
            if (is_access_denied((*answers)[i].result)) list.note((*several)[i]);
    } catch (...) {
        // Without memory the refusal goes unnamed; the code still says it.
    }
}

} // namespace yvo::client
