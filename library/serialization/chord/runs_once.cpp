#include "serialization/chord/runs_once.hpp"

#include "serialization/protocol/common/acl_messages.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/control/admin_messages.hpp"
#include "serialization/protocol/direct_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/string_messages.hpp"
#include "serialization/protocol/tag_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/create_table.hpp"
#include "serialization/protocol/ts/row_update_number.hpp"

#include <algorithm>
#include <array>
#include <variant>

namespace yvo::protocol {

namespace {

constexpr std::array once_only_numbers{
    integer::add::number,
    double_::add::number,
    timestamp::add::number,
    direct::int_add::number,
    blob::get_and_update::number,
    string::get_and_update::number,
    common::get_and_remove::number,
    blob::compare_and_swap::number,
    string::compare_and_swap::number,
    blob::compare_and_swap_partial::number,
    string::compare_and_swap_partial::number,
    // A put run again finds the entry its first run created, a removal
    // finds none: the caller would be told that another client got there
    // first.
    blob::put::number,
    double_::put::number,
    timestamp::put::number,
    integer::put::number,
    string::put::number,
    direct::int_put::number,
    direct::blob_put::number,
    direct::remove::number,
    common::remove::number,
    common::remove_if::number,
    // So does a tag's root or link: run again in its transaction, it is
    // answered "already exists" or "already tagged", which the tag writes
    // pass over, and the entry its first run made would be left out of the
    // transaction's participants, which a rollback would then not reach.
    placeholder::put::number,
    tag::leaf_insert::number,
    // Rows pushed outside a transaction are added to what the shard holds;
    // inside one they are held for the commit, and a second copy would be
    // committed beside the first.
    ts::batch_push::number,
    ts::batch_push_truncate::number,
    ts::batch_push_async::number,
    // An UPDATE's request is held for the commit as a push is: a second
    // copy in the same transaction would change the rows again when it
    // commits (SET u = u + 1 would add 2).
    ts::update_where_number,
    // A table's creation and its columns added, dropped or renamed: run
    // again, each is refused, as if another client had made the change.
    // The definition statements send one again themselves and judge its
    // answer by the definition they asked for.
    ts::create_root::number,
    // An aggregated table's bucket, made in its creation's transaction: run
    // again, it is refused "already exists", and the bucket its first run
    // made would be left out of the transaction's participants, which the
    // rollback would then not reach.
    ts::create_aggregated_table_bucket::number,
    ts::insert_columns::number,
    ts::drop_columns::number,
    ts::rename_columns::number,
    // A time to live set runs again to the same effect, but a sending after
    // one whose answer was lost that meets a node gone (a refused
    // connection) would hide that the first may have set it. SET TTL sends
    // it once more itself and judges the answer by the time to live the
    // table holds.
    ts::alter_root::number,
    // A user made, dropped or given privileges on every node: a node that
    // made the change refuses the copy ("already exists", "not found"),
    // which would hide that the change was made. A lost answer says that
    // it may have been (the statement's partial failure).
    control::user_management::number,
    // A change of an entry's access list leaves the list the same however
    // often it runs, but every layer's attempts multiply (a frozen node held
    // twelve copies, applied when it resumed) and hide whether the first
    // one reached the node. GRANT and REVOKE send it once more themselves
    // and judge the second answer.
    common::set_acl::number,
    common::set_inherited_acl::number,
    // A partition's interrupt is received once each time it arrives: run
    // again, the node would act on it twice.
    control::interrupt_partition::number,
    // A backup runs until it is whole: run again, it meets the first one
    // still running ("resource locked") or writes the backup twice. A purge
    // run again erases what was written since its first run. The stop and
    // restart of migration and replication leave the same state however
    // often they arrive, and a backup's abort and progress change nothing
    // a second copy would change again.
    direct::backup::number,
    direct::backup_s3::number,
    control::purge_all::number,
};

} // namespace

bool runs_once(std::uint16_t number) noexcept
{
    return std::ranges::find(once_only_numbers, number) != once_only_numbers.end();
}

bool runs_once(const opaque_payload & payload) noexcept
{
    if (payload.data == nullptr || payload.size < 2) return false;
    return runs_once(static_cast<std::uint16_t>(payload.data[0] | (payload.data[1] << 8)));
}

} // namespace yvo::protocol

namespace yvo::chord {

bool runs_once(const chord_message & message) noexcept
{
    if (const auto * single = std::get_if<chord_carrier_request>(&message))
        return protocol::runs_once(single->payload);
    if (const auto * list = std::get_if<std::vector<chord_carrier_request>>(&message))
        return std::ranges::any_of(*list, [](const chord_carrier_request & request) {
            return protocol::runs_once(request.payload);
        });
    return false;
}

} // namespace yvo::chord
