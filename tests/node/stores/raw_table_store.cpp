#include "node/stores/raw_table_store.hpp"

namespace yvo::test_node {

void raw_table_store::add_chunk(const std::string & table, std::string chunk)
{
    const std::lock_guard lock{mutex_};
    contents_.chunks[table].push_back(std::move(chunk));
}

std::vector<std::string> raw_table_store::chunks(const std::string & table) const
{
    const std::lock_guard lock{mutex_};
    const auto found = contents_.chunks.find(table);
    return found == contents_.chunks.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::uint64_t> raw_table_store::put_indexes() const
{
    const std::lock_guard lock{mutex_};
    return contents_.put_indexes;
}

std::size_t raw_table_store::open_iterations() const
{
    const std::lock_guard lock{mutex_};
    return contents_.iterations.size();
}

std::size_t raw_table_store::closes() const
{
    const std::lock_guard lock{mutex_};
    return contents_.closes;
}

} // namespace yvo::test_node
