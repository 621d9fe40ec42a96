// The raw-table requests, answered from the node's raw table store. The
// node's plain choices: a chunk is kept as received, one key per chunk (type
// 1, "<table>/<position>", the chunk's size as its number), and an iteration
// hands out a table's chunks in put order, one per step. A step past the
// last chunk is "iterator at its end"; an unknown iteration is "not found".

#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"

#include "errors/map_error.hpp"
#include "errors/persistence_error.hpp"
#include "node/stores/entry_store.hpp"
#include "serialization/protocol/ts/raw_table.hpp"

#include <yvo/error.h>

#include <string>

namespace yvo::test_node {
namespace {

using table_contents = raw_table_store::contents;

std::string table_of(const boost::asio::const_buffer & alias)
{
    std::string text{static_cast<const char *>(alias.data()), alias.size()};
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

boost::system::error_code persistence_status(persistence::error value)
{
    return persistence::make_error_code(value);
}

template <typename Message,
          boost::system::error_code (*apply)(const Message &, const chord::chord_carrier_request &,
                                             std::string &, table_contents &)>
void serve(const chord::chord_carrier_request & request, answer_context & context,
           chord::chord_carrier_reply & reply)
{
    Message message;
    if (!decode_or_refuse(request, message, reply)) return;
    reply.result.error = context.data.raw_tables.at(context.node).with_contents([&](table_contents & store) {
        return apply(message, request, context.content, store);
    });
}

boost::system::error_code put_data(const protocol::ts::raw_table_put_data & message,
                                   const chord::chord_carrier_request & request, std::string &,
                                   table_contents & store)
{
    store.chunks[table_of(message.alias)].emplace_back(static_cast<const char *>(message.data.data()),
                                                       message.data.size());
    store.put_indexes.push_back(request.request_id);
    return {};
}

boost::system::error_code get_keys(const protocol::ts::raw_table_get_keys & message,
                                   const chord::chord_carrier_request &, std::string & content,
                                   table_contents & store)
{
    const std::string table = table_of(message.alias);
    persistence::raw_table_key_list keys;
    if (const auto found = store.chunks.find(table); found != store.chunks.end()) {
        for (std::size_t i = 0; i < found->second.size(); ++i) {
            const std::string key = table + "/" + std::to_string(i);
            keys.push_back(
                {persistence::raw_table_key_type{1}, yvo::buffer{slice{key}}, found->second[i].size()});
        }
    }
    encode_content(keys, content);
    return {};
}

boost::system::error_code begin(const protocol::ts::raw_table_data_iteration_begin & message,
                                const chord::chord_carrier_request &, std::string &, table_contents & store)
{
    store.iterations[transaction_key(message.uuid)] = {table_of(message.alias), 0};
    return {};
}

boost::system::error_code next(const protocol::ts::raw_table_data_iteration_next & message,
                               const chord::chord_carrier_request &, std::string & content,
                               table_contents & store)
{
    const auto found = store.iterations.find(transaction_key(message.uuid));
    if (found == store.iterations.end()) return persistence_status(persistence::error::not_found);
    const auto & chunks = store.chunks[found->second.table];
    if (found->second.position >= chunks.size()) return persistence_status(persistence::error::iterator_end);
    content = chunks[found->second.position++];
    return {};
}

boost::system::error_code close(const protocol::ts::raw_table_data_iteration_close & message,
                                const chord::chord_carrier_request &, std::string &, table_contents & store)
{
    ++store.closes;
    if (message.uuid == yvo::uuid{}) {
        store.iterations.clear();
        return {};
    }
    if (store.iterations.erase(transaction_key(message.uuid)) == 0)
        return persistence_status(persistence::error::not_found);
    return {};
}

} // namespace

void add_raw_table_answers(answer_table & table)
{
    namespace ts = protocol::ts;
    table.add(ts::raw_table_put_data::number, with_content_faults<serve<ts::raw_table_put_data, put_data>>);
    table.add(ts::raw_table_get_keys::number, with_content_faults<serve<ts::raw_table_get_keys, get_keys>>);
    table.add(ts::raw_table_data_iteration_begin::number,
              with_content_faults<serve<ts::raw_table_data_iteration_begin, begin>>);
    table.add(ts::raw_table_data_iteration_next::number,
              with_content_faults<serve<ts::raw_table_data_iteration_next, next>>);
    table.add(ts::raw_table_data_iteration_close::number,
              with_content_faults<serve<ts::raw_table_data_iteration_close, close>>);
}

} // namespace yvo::test_node
