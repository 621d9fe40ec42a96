#pragma once

#include <cstdint>
#include <string_view>

namespace yvo::protocol {

// Bit 1 of a payload's kind: a request that succeeds does not make its entry a
// participant of the transaction it belongs to.
inline constexpr std::uint64_t payload_kind_outside_transaction = 2;

namespace detail {

struct payload_kind_entry
{
    std::string_view message;
    std::uint64_t kind;
};

// Every protocol message, by its name inside yvo::protocol, with the kind its
// payloads carry.
inline constexpr payload_kind_entry payload_kinds[] = {
    {"common::disk_usage", 0},
    {"control::background_trim_abort", 0},
    {"control::background_trim_progress", 0},
    {"control::compact", 0},
    {"control::compact_abort", 0},
    {"control::compact_progress", 0},
    {"control::get_users_info", 0},
    {"control::purge_all", 0},
    {"control::purge_cache", 0},
    {"control::set_system_option", 0},
    {"control::trim_all", 0},
    {"control::user_config", 0},
    {"control::user_management", 0},
    {"ts::batch_push", 0},
    {"ts::batch_push_async", 0},
    {"ts::corrupt", 0},
    {"ts::disk_usage", 0},
    {"ts::repair", 0},
    {"ts::trim", 0},

    {"blob::merge", 1},
    {"common::remove", 1},
    {"common::remove_by_affix", 1},
    {"common::trim_entry", 1},
    {"direct::remove", 1},
    {"placeholder::put", 1},
    {"string::merge", 1},
    {"tag::leaf_insert", 1},
    {"tag::root_insert", 1},
    {"ts::alter_root", 1},
    {"ts::batch_push_truncate", 1},
    {"ts::create_aggregated_table_bucket", 1},
    {"ts::create_root", 1},
    {"ts::delete_columns", 1},
    {"ts::delete_range", 1},
    {"ts::delete_where", 1},
    {"ts::delete_where_duplicate", 1},
    {"ts::drop_columns", 1},
    {"ts::embedded_put", 1},
    {"ts::expire_by_size", 1},
    {"ts::insert_columns", 1},
    {"ts::nuke_bucket", 1},
    {"ts::rename_columns", 1},
    {"ts::update_where", 1},

    {"blob::scan", 2},
    {"common::get_metadata", 2},
    {"common::get_type_for_removal", 2},
    {"control::get_system_info", 2},
    {"control::interrupt_partition", 2},
    {"control::persistence_option", 2},
    {"control::range_updater", 2},
    {"control::status", 2},
    {"control::sync_with_master", 2},
    {"control::sync_with_master_progress", 2},
    {"string::scan", 2},
    {"ts::analyze", 2},
    {"ts::blob_aggregate", 2},
    {"ts::bulk_reader", 2},
    {"ts::double_aggregate", 2},
    {"ts::evaluate_aggregation", 2},
    {"ts::evaluate_select", 2},
    {"ts::get_columns", 2},
    {"ts::get_range", 2},
    {"ts::get_shards", 2},
    {"ts::get_timestamps", 2},
    {"ts::int64_aggregate", 2},
    {"ts::raw_table_data_iteration_begin", 2},
    {"ts::raw_table_data_iteration_close", 2},
    {"ts::raw_table_data_iteration_next", 2},
    {"ts::raw_table_get_keys", 2},
    {"ts::raw_table_put_data", 2},
    {"ts::timestamp_aggregate", 2},

    {"direct::backup_abort", 4},
    {"direct::backup_progress", 4},
    {"direct::backup_s3_progress", 4},
    {"direct::int_put", 4},

    {"blob::compare_and_swap", 5},
    {"blob::compare_and_swap_partial", 5},
    {"blob::get_and_update", 5},
    {"blob::put", 5},
    {"blob::update", 5},
    {"common::copy_inherited_acls", 5},
    {"common::expires_at", 5},
    {"common::expires_from_now", 5},
    {"common::get_and_remove", 5},
    {"common::remove_if", 5},
    {"common::set_acl", 5},
    {"common::set_inherited_acl", 5},
    {"common::set_transaction_state", 5},
    {"direct::blob_put", 5},
    {"direct::blob_update", 5},
    {"direct::int_add", 5},
    {"direct::int_update", 5},
    {"double_::add", 5},
    {"double_::put", 5},
    {"double_::update", 5},
    {"integer::add", 5},
    {"integer::put", 5},
    {"integer::update", 5},
    {"string::compare_and_swap", 5},
    {"string::compare_and_swap_partial", 5},
    {"string::get_and_update", 5},
    {"string::put", 5},
    {"string::update", 5},
    {"timestamp::add", 5},
    {"timestamp::put", 5},
    {"timestamp::update", 5},

    {"common::count_by_affix", 6},
    {"common::get", 6},
    {"common::get_acl", 6},
    {"common::get_by_affix", 6},
    {"common::get_by_prefix_suffix", 6},
    {"common::get_by_type", 6},
    {"common::get_versions", 6},
    {"direct::backup", 6},
    {"direct::backup_s3", 6},
    {"direct::get", 6},
    {"direct::get_by_affix", 6},
};

} // namespace detail

// The kind of a message's payloads, looked up at compile time by the
// message's name ("ts::get_range"); a name the table lacks does not compile.
consteval std::uint64_t payload_kind(std::string_view message)
{
    for (const auto & entry : detail::payload_kinds) {
        if (entry.message == message) return entry.kind;
    }
    throw "unknown protocol message";
}

} // namespace yvo::protocol
