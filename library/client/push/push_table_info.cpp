#include "client/push/push_table_info.hpp"

#include "util/alias.hpp"

namespace yvo::client {

push_table_info make_push_table_info(const kernel::ts_root & root)
{
    push_table_info info;
    info.shard_size_ms = root.shard_size.count();
    info.ttl_s = root.ttl.count();
    info.flags = root.table_flags;
    info.columns.reserve(root.columns.size());
    for (const auto & column : root.columns) {
        kernel::column_info entry{column.type, column.index, std::nullopt};
        const auto symtable = name_text(slice{column.symtable.data(), column.symtable.size()});
        if (!symtable.empty()) entry.symtable = std::string{symtable};
        info.columns.try_emplace(std::string{name_text(slice{column.name.data(), column.name.size()})}, std::move(entry));
    }
    return info;
}

} // namespace yvo::client
