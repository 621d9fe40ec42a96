#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"

#include "client/errors/map_error.hpp"
#include "serialization/error.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

namespace yvo::test_node {
namespace {

using protocol::ts::detail::bucket_result;
using protocol::ts::detail::column_values;

std::int64_t number_of(const std::string & text)
{
    return static_cast<std::int64_t>(std::strtoull(text.c_str(), nullptr, 10));
}

bool within(std::int64_t ns, const time::interval & range)
{
    const __int128 begin = static_cast<__int128>(range.begin.tv_sec) * 1'000'000'000 + range.begin.tv_nsec;
    const __int128 end = static_cast<__int128>(range.end.tv_sec) * 1'000'000'000 + range.end.tv_nsec;
    return ns >= begin && ns < end;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

// The bulk read: the rows this node stores of the table inside the ranges,
// one bucket per shard, every requested column by its kind. A cell the row
// lacks is the column's null value. The node's plain choice: symbol columns
// carry the stored codes.
void serve_bulk_read(const chord::chord_carrier_request & request, answer_context & context,
                     chord::chord_carrier_reply & reply)
{
    protocol::ts::decoded_bulk_reader message;
    const slice payload{request.payload.data, static_cast<std::size_t>(request.payload.size)};
    if (protocol::ts::decode_bulk_reader(payload, message) || message.shard_size <= 0) {
        reply.result.error = serialization::make_error_code(serialization::error::unexpected_byte);
        return;
    }
    const auto record = context.data.tables.schema_record(message.table);
    kernel::ts_root schema;
    serialization::read_view content{record ? record->data() : nullptr, record ? record->size() : 0};
    if (!record || serialization::versioned_codec<kernel::ts_root>::decode(content, schema)) {
        reply.result.error = client::map_error(yvo_e_alias_not_found);
        return;
    }
    std::map<std::int64_t, std::string> names;
    for (const auto & column : schema.columns) {
        std::string name{static_cast<const char *>(column.name.data()), column.name.size()};
        if (!name.empty() && name.back() == '\0') name.pop_back();
        names.emplace(static_cast<std::int64_t>(column.index), std::move(name));
    }

    std::map<std::int64_t, std::vector<pushed_row>> shards;
    for (auto & row : context.data.pushes.at(context.node).rows(message.table)) {
        bool wanted = false;
        for (const auto & range : message.ranges)
            wanted = wanted || within(row.time_ns, range);
        if (!wanted) continue;
        const std::int64_t ms = floor_div(row.time_ns, 1'000'000);
        shards[floor_div(ms, message.shard_size) * message.shard_size].push_back(std::move(row));
    }

    std::vector<bucket_result> buckets;
    for (const auto & [base, rows] : shards) {
        auto & bucket = buckets.emplace_back();
        bucket.base_time = base;
        for (const auto & row : rows)
            bucket.time_offsets.push_back(row.time_ns - base * 1'000'000);
        for (const auto & column : message.columns) {
            const auto name = names.find(column.index);
            if (name == names.end()) continue;
            auto cell = [&](const pushed_row & row) -> const std::string * {
                const auto found = row.cells.find(name->second);
                return found == row.cells.end() ? nullptr : &found->second;
            };
            column_values values;
            switch (column.type) {
            case 0: {
                auto & out = values.emplace<1>();
                for (const auto & row : rows) {
                    const auto * text = cell(row);
                    const auto bits = text ? static_cast<std::uint64_t>(number_of(*text)) : 0x7FF8000000000000ull;
                    double value;
                    std::memcpy(&value, &bits, sizeof value);
                    out.push_back(value);
                }
                break;
            }
            case 1:
            case 4: {
                auto & out = values.emplace<0>();
                for (const auto & row : rows) {
                    const auto * text = cell(row);
                    out.push_back(text ? slice{std::string_view{*text}} : slice{});
                }
                // The slices view the stored rows, which live until encoding.
                break;
            }
            case 3: {
                auto & out = values.emplace<3>();
                for (const auto & row : rows) {
                    const auto * text = cell(row);
                    yvo::timespec value = yvo::timespec::null();
                    if (text) {
                        const auto dot = text->find('.');
                        value = {number_of(text->substr(0, dot)), number_of(text->substr(dot + 1))};
                    }
                    out.push_back(value);
                }
                break;
            }
            default: {
                auto & out = values.emplace<2>();
                for (const auto & row : rows) {
                    const auto * text = cell(row);
                    out.push_back(text ? number_of(*text) : std::numeric_limits<std::int64_t>::min());
                }
                break;
            }
            }
            bucket.columns.emplace(column.index, std::move(values));
        }
    }
    context.content = protocol::ts::encode_bulk_reader_reply(buckets);
    reply.result.content = boost::asio::buffer(context.content);
}

} // namespace

void add_reader_answers(answer_table & table)
{
    table.add(protocol::ts::bulk_reader::number, serve_bulk_read);
}

} // namespace yvo::test_node
