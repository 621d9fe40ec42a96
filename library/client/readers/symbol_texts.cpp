#include "client/readers/symbol_texts.hpp"

#include "client/readers/symbol_table_cache.hpp"

namespace yvo::client {

void fill_symbol_texts(node_client_base & handle,
                       const std::map<std::string, boost::container::flat_set<std::int64_t>> & codes,
                       std::map<std::string, std::map<std::int64_t, std::string>> & texts)
{
    for (const auto & [name, table_codes] : codes) {
        sym::symbol_table_cache cache{handle, name};
        sym::code_set lacking;
        {
            const auto known = cache.mappings();
            for (const auto code : table_codes)
                if (code != sym::null_code && !known->code_to_symbol.contains(code)) lacking.insert(code);
        }
        (void)cache.resolve_codes(lacking);
        auto & into = texts[name];
        const auto known = cache.mappings();
        for (const auto code : table_codes) {
            if (code == sym::null_code) continue;
            if (const auto found = known->code_to_symbol.find(code); found != known->code_to_symbol.end())
                into.try_emplace(code, found->second);
        }
    }
}

} // namespace yvo::client
