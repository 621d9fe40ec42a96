#include "node/stores/table_store.hpp"

#include "node/stores/affix_erase.hpp"
#include "node/stores/entry_store.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/buffer_list.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/kernel/ts_root_codec.hpp"

#include <algorithm>

namespace yvo::test_node {
namespace {

template <typename T>
void put_value(serialization::growable_buffer_list & list, serialization::scratch_view & scratch,
               const T & value)
{
    serialization::encode(list, scratch, value);
}

} // namespace

std::vector<std::uint8_t> encode_schema(const kernel::ts_root & schema)
{
    return encode_schema(schema, 3, true);
}

std::vector<std::uint8_t> encode_schema(const kernel::ts_root & schema, std::uint16_t version, bool header)
{
    std::vector<std::uint8_t> scratch_area(1 << 16);
    serialization::scratch_view scratch{scratch_area.data(), scratch_area.size()};
    serialization::growable_buffer_list list;
    if (header) {
        put_value(list, scratch, serialization::serialized_version_number::marker);
        put_value(list, scratch, version);
    }
    put_value(list, scratch, schema.opaque_value);
    put_value(list, scratch, schema.shard_size);
    if (version >= 2) put_value(list, scratch, schema.ttl);
    if (version == 0) {
        put_value(list, scratch, static_cast<std::uint64_t>(schema.columns.size()));
        for (const auto & column : schema.columns) {
            put_value(list, scratch, column.name);
            put_value(list, scratch, column.type);
            put_value(list, scratch, column.index);
        }
    } else {
        put_value(list, scratch, schema.columns);
    }
    if (version >= 2) {
        if (schema.aggregated) {
            put_value(list, scratch, serialization::presence_byte::present);
            put_value(list, scratch, *schema.aggregated);
        } else {
            put_value(list, scratch, serialization::presence_byte::absent);
        }
    }
    if (version >= 3) put_value(list, scratch, schema.table_flags);

    std::vector<std::uint8_t> record;
    for (const auto & piece : list) {
        const auto * bytes = static_cast<const std::uint8_t *>(piece.data());
        record.insert(record.end(), bytes, bytes + piece.size());
    }
    return record;
}

void table_store::put(const std::string & name, const kernel::ts_root & schema)
{
    put_record(name, encode_schema(schema));
}

void table_store::put_record(const std::string & name, std::vector<std::uint8_t> record)
{
    const std::lock_guard lock{lock_};
    store_record(name, std::move(record));
}

void table_store::store_record(const std::string & name, std::vector<std::uint8_t> record)
{
    tables_[name] = std::make_shared<const std::vector<std::uint8_t>>(std::move(record));
    // The time of the write, and a number of its own: two writes within a
    // tick of the clock still differ.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    yvo::uuid stamp;
    stamp.time = {seconds.count(),
                  std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()};
    stamp.discriminator = ++writes_;
    written_at_[name] = stamp;
}

yvo::uuid table_store::record_written_at(const std::string & name) const
{
    const std::lock_guard lock{lock_};
    const auto found = written_at_.find(name);
    return found == written_at_.end() ? yvo::uuid{} : found->second;
}

void table_store::remove(const std::string & name)
{
    const std::lock_guard lock{lock_};
    tables_.erase(name);
    definitions_.erase(name);
    acls_.erase(name);
    uncommitted_.erase(name);
}

void table_store::purge(std::size_t node)
{
    const std::lock_guard lock{lock_};
    tables_.clear();
    definitions_.clear();
    buckets_.clear();
    uncommitted_.clear();
    definition_changes_.clear();
    definition_ends_.clear();
    held_definitions_.clear();
    acls_.clear();
    const auto of_node = [&](const auto & kept) { return kept.first.first == node; };
    std::erase_if(shards_, of_node);
    std::erase_if(expiries_, of_node);
    std::erase_if(corruptions_, of_node);
}

bool table_store::with_acl(const std::string & name, const std::function<void(auth::acl &)> & change)
{
    const std::lock_guard lock{lock_};
    if (!tables_.contains(name)) return false;
    change(acls_[name]);
    return true;
}

std::vector<auth::acl> table_store::acls() const
{
    const std::lock_guard lock{lock_};
    std::vector<auth::acl> lists;
    for (const auto & [name, list] : acls_)
        if (tables_.contains(name)) lists.push_back(list);
    return lists;
}

std::vector<auth::acl> table_store::symbol_table_owners(std::string_view symtable) const
{
    const std::lock_guard lock{lock_};
    std::vector<auth::acl> owners;
    for (const auto & [name, table] : definitions_)
        if (std::ranges::any_of(table.columns, [&](const column & c) { return c.symtable == symtable; })) {
            const auto list = acls_.find(name);
            owners.push_back(list == acls_.end() ? auth::acl{} : list->second);
        }
    return owners;
}

void table_store::write_record(const std::string & name, const definition & table)
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{table.shard_size};
    schema.ttl = std::chrono::seconds{table.ttl};
    schema.table_flags = table.flags;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const auto & c = table.columns[i];
        schema.columns.push_back({boost::asio::const_buffer{c.name.data(), c.name.size()},
                                  static_cast<kernel::column_type>(c.type), i,
                                  boost::asio::const_buffer{c.symtable.data(), c.symtable.size()}});
    }
    if (!table.aggregated.empty()) {
        serialization::read_view view{table.aggregated.data(), table.aggregated.size()};
        kernel::ts_aggregated aggregated;
        if (!serialization::codec<kernel::ts_aggregated>::decode(view, aggregated))
            schema.aggregated = aggregated;
    }
    store_record(name, encode_schema(schema));
}

bool table_store::create(const std::string & name, definition table, std::string transaction)
{
    const std::lock_guard lock{lock_};
    if (tables_.contains(name)) return false;
    write_record(name, table);
    definitions_[name] = std::move(table);
    if (!transaction.empty()) uncommitted_[name] = {std::move(transaction)};
    return true;
}

bool table_store::end_creation(const std::string & name, const std::string & transaction, bool committed)
{
    const std::lock_guard lock{lock_};
    const auto found = uncommitted_.find(name);
    if (found == uncommitted_.end() || found->second.transaction != transaction) return false;
    uncommitted_.erase(found);
    if (committed) return false;
    if (buckets_.erase(name) != 0) return false;
    tables_.erase(name);
    definitions_.erase(name);
    acls_.erase(name);
    return true;
}

void table_store::promise_creation(const std::string & name, const std::string & transaction)
{
    const std::lock_guard lock{lock_};
    if (const auto found = uncommitted_.find(name);
        found != uncommitted_.end() && found->second.transaction == transaction)
        found->second.promised = true;
}

void table_store::promise_creations(const std::function<bool(const std::string & name)> & kept)
{
    const std::lock_guard lock{lock_};
    for (auto & [name, made] : uncommitted_)
        if (kept(name)) made.promised = true;
}

bool table_store::hidden_from(std::string_view name, const std::string & reader) const
{
    if (reader.empty()) return false;
    const std::lock_guard lock{lock_};
    const auto found = uncommitted_.find(name);
    return found != uncommitted_.end() && !found->second.promised && found->second.transaction != reader;
}

bool table_store::hides_any() const
{
    const std::lock_guard lock{lock_};
    return !uncommitted_.empty();
}

void table_store::keep_from_earlier_rollbacks(const std::string & name, const yvo::uuid & writer)
{
    const std::lock_guard lock{lock_};
    const auto found = uncommitted_.find(name);
    if (found == uncommitted_.end() || found->second.transaction == transaction_key(writer)) return;
    const std::string creator = found->second.transaction;
    uncommitted_.erase(found);
    // With the dot: the buckets of "t" only, never those of "t.bkt2".
    const std::string buckets = compute_ts_bucket_prefix(slice{name}).name + ".";
    std::erase_if(uncommitted_, [&](const auto & made) {
        return made.second.transaction == creator && made.first.starts_with(buckets);
    });
}

void table_store::hold_definition(const std::string & name, const definition & current,
                                  const std::string & transaction)
{
    // A change outside every transaction, or another's, keeps the held one
    // from its rollback once it went through (note_definition_change).
    if (transaction.empty()) return;
    const auto held = held_definitions_.find(name);
    if (held == held_definitions_.end() || held->second.transaction != transaction)
        held_definitions_.insert_or_assign(name, held_definition{transaction, current, {}});
}

bool table_store::set_ttl(const std::string & name, std::int64_t ttl, const std::string & transaction)
{
    return alter(
        name, [&](definition & table) { table.ttl = ttl; }, transaction);
}

void table_store::note_renamings(const std::string & name, const std::string & transaction,
                                 std::vector<std::pair<std::string, std::string>> renamings)
{
    const std::lock_guard lock{lock_};
    const auto held = held_definitions_.find(name);
    if (held == held_definitions_.end() || held->second.transaction != transaction) return;
    for (auto & renaming : renamings)
        held->second.renamings.push_back(std::move(renaming));
}

void table_store::note_definition_change(const std::string & name, const std::string & writer)
{
    const std::lock_guard lock{lock_};
    if (const auto held = held_definitions_.find(name);
        held != held_definitions_.end() && held->second.transaction != writer)
        held_definitions_.erase(held);
    if (!writer.empty()) definition_changes_[name].insert(writer);
}

table_store::taken_back_columns
table_store::end_definition_changes(const std::string & name, const std::string & transaction, bool committed)
{
    const std::lock_guard lock{lock_};
    taken_back_columns taken;
    if (const auto held = held_definitions_.find(name);
        held != held_definitions_.end() && held->second.transaction == transaction) {
        const auto found = definitions_.find(name);
        if (!committed && found != definitions_.end()) {
            // Renamed back last first; what is then named by no column the
            // table had before was added.
            std::vector<std::string> names;
            for (const column & one : found->second.columns)
                names.push_back(one.name);
            for (auto renaming = held->second.renamings.rbegin(); renaming != held->second.renamings.rend();
                 ++renaming) {
                taken.renamings.emplace_back(renaming->second, renaming->first);
                std::ranges::replace(names, renaming->second, renaming->first);
            }
            for (const std::string & one : names)
                if (std::ranges::none_of(held->second.before.columns,
                                         [&](const column & before) { return before.name == one; }))
                    taken.erased.push_back(one);
            found->second = std::move(held->second.before);
            write_record(name, found->second);
        }
        held_definitions_.erase(held);
    }
    const auto found = definition_changes_.find(name);
    if (found == definition_changes_.end() || found->second.erase(transaction) == 0) return taken;
    if (found->second.empty()) definition_changes_.erase(found);
    definition_ends_[name].push_back({transaction, committed});
    return taken;
}

std::vector<table_store::definition_change_end>
table_store::definition_change_ends(const std::string & name) const
{
    const std::lock_guard lock{lock_};
    const auto found = definition_ends_.find(name);
    return found == definition_ends_.end() ? std::vector<definition_change_end>{} : found->second;
}

std::optional<table_store::definition> table_store::find(const std::string & name) const
{
    const std::lock_guard lock{lock_};
    const auto found = definitions_.find(name);
    if (found == definitions_.end()) return {};
    return found->second;
}

bool table_store::alter(const std::string & name, const std::function<void(definition &)> & change,
                        const std::string & transaction)
{
    const std::lock_guard lock{lock_};
    const auto found = definitions_.find(name);
    if (found == definitions_.end()) return false;
    hold_definition(name, found->second, transaction);
    change(found->second);
    write_record(name, found->second);
    return true;
}

bool table_store::add_bucket(const std::string & name, std::string transaction)
{
    const std::lock_guard lock{lock_};
    if (!buckets_.insert(name).second) return false;
    if (!transaction.empty()) uncommitted_[name] = {std::move(transaction)};
    return true;
}

bool table_store::remove_bucket(const std::string & name)
{
    const std::lock_guard lock{lock_};
    uncommitted_.erase(name);
    return buckets_.erase(name) != 0;
}

void table_store::remove_buckets_with_affix(std::string_view affix, bool suffix)
{
    const std::lock_guard lock{lock_};
    erase_with_affix(buckets_, affix, suffix, [&](const std::string & name) { uncommitted_.erase(name); });
}

bool table_store::has_bucket(const std::string & name) const
{
    const std::lock_guard lock{lock_};
    return buckets_.contains(name);
}

void table_store::add_shards(std::size_t node, const std::string & table, std::vector<std::int64_t> starts)
{
    const std::lock_guard lock{lock_};
    auto & kept = shards_[{node, table}];
    kept.insert(kept.end(), starts.begin(), starts.end());
}

std::vector<std::int64_t> table_store::shards(std::size_t node, const std::string & table) const
{
    const std::lock_guard lock{lock_};
    const auto found = shards_.find({node, table});
    return found == shards_.end() ? std::vector<std::int64_t>{} : found->second;
}

void table_store::record_expiry(std::size_t node, const std::string & table, std::uint64_t size)
{
    const std::lock_guard lock{lock_};
    expiries_[{node, table}] = size;
}

std::optional<std::uint64_t> table_store::expiry(std::size_t node, const std::string & table) const
{
    const std::lock_guard lock{lock_};
    const auto found = expiries_.find({node, table});
    if (found == expiries_.end()) return {};
    return found->second;
}

void table_store::record_corruption(std::size_t node, const std::string & table, std::uint8_t mode)
{
    const std::lock_guard lock{lock_};
    corruptions_[{node, table}] = mode;
}

std::optional<std::uint8_t> table_store::corruption(std::size_t node, const std::string & table) const
{
    const std::lock_guard lock{lock_};
    const auto found = corruptions_.find({node, table});
    if (found == corruptions_.end()) return {};
    return found->second;
}

std::vector<std::string> table_store::names() const
{
    const std::lock_guard lock{lock_};
    std::vector<std::string> listed;
    listed.reserve(tables_.size());
    for (const auto & [name, record] : tables_)
        listed.push_back(name);
    return listed;
}

table_store::schema_bytes table_store::schema_record(const std::string & name) const
{
    const std::lock_guard lock{lock_};
    const auto found = tables_.find(name);
    return found == tables_.end() ? nullptr : found->second;
}

void table_store::set_range_reply(std::size_t node, const std::string & table, std::string bytes)
{
    const std::lock_guard lock{lock_};
    range_replies_[{node, table}] = std::move(bytes);
}

std::optional<std::string> table_store::range_reply(std::size_t node, const std::string & table) const
{
    const std::lock_guard lock{lock_};
    const auto found = range_replies_.find({node, table});
    if (found == range_replies_.end()) return {};
    return found->second;
}

void table_store::record_range_request(std::size_t node, range_request request)
{
    const std::lock_guard lock{lock_};
    range_requests_[node].push_back(std::move(request));
}

std::vector<table_store::range_request> table_store::range_requests(std::size_t node) const
{
    const std::lock_guard lock{lock_};
    const auto found = range_requests_.find(node);
    return found == range_requests_.end() ? std::vector<range_request>{} : found->second;
}

void table_store::set_timestamps(std::size_t node, const std::string & table,
                                 std::vector<std::pair<std::int64_t, std::int64_t>> times)
{
    const std::lock_guard lock{lock_};
    timestamps_[{node, table}] = std::move(times);
}

std::vector<std::pair<std::int64_t, std::int64_t>> table_store::timestamps(std::size_t node,
                                                                           const std::string & table) const
{
    const std::lock_guard lock{lock_};
    const auto found = timestamps_.find({node, table});
    return found == timestamps_.end() ? std::vector<std::pair<std::int64_t, std::int64_t>>{} : found->second;
}

void table_store::record_aggregation_request(std::size_t node, aggregation_request request)
{
    const std::lock_guard lock{lock_};
    aggregation_requests_[node].push_back(std::move(request));
}

std::vector<table_store::aggregation_request> table_store::aggregation_requests(std::size_t node) const
{
    const std::lock_guard lock{lock_};
    const auto found = aggregation_requests_.find(node);
    return found == aggregation_requests_.end() ? std::vector<aggregation_request>{} : found->second;
}

} // namespace yvo::test_node
