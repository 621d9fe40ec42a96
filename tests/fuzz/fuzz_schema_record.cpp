#include "fuzz/decode_guard.hpp"
#include "fuzz/touch.hpp"
#include "serialization/kernel/ts_root_codec.hpp"

#include <stdexcept>

// Input: one selector byte, then a table's schema record. Selector 0 reads
// the record as the schema cache does (behind its version header, or as
// version 0 without one); 1 to 4 read the body of version 0 to 3 directly,
// so that every version's fields are reached without the header.
//
// Version 0 cannot hold a symbol column and says so by throwing
// std::runtime_error, which the call's frame turns into an error code.

namespace {

using yvo::kernel::ts_root;
using schema_fuzz_codec = yvo::serialization::versioned_codec<ts_root>;

void schema_fuzz_touch(const yvo::kernel::column_mapping & column)
{
    yvo::fuzz::touch(column.name);
    yvo::fuzz::touch(column.symtable);
}

void schema_fuzz_touch(const ts_root & root)
{
    for (const auto & column : root.columns)
        schema_fuzz_touch(column);
    if (!root.aggregated) return;
    for (const auto & column : root.aggregated->partition_columns)
        schema_fuzz_touch(column);
    for (const auto & column : root.aggregated->columns)
        schema_fuzz_touch(column.column);
}

} // namespace

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t selector = data[0] % (schema_fuzz_codec::latest_version + 2);
    yvo::fuzz::guarded([&] {
        ts_root root;
        yvo::serialization::read_view input{data + 1, size - 1};
        try {
            const auto error = selector == 0
                                   ? schema_fuzz_codec::decode(input, root)
                                   : schema_fuzz_codec::deserialization_vtable[selector - 1](input, root);
            if (!error) schema_fuzz_touch(root);
        } catch (const std::runtime_error &) {
        }
    });
    return 0;
}
