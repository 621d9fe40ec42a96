// One content byte more is a fault only where the client can tell: a raw
// table's chunk, which the client takes whole, one byte longer is just
// another chunk a node may hold. The node hands its chunks out as they are
// under the fault, which waits for the next answer whose content has a form
// to break.

#include "api/connected_cluster.hpp"

#include <yvo/integer.h>
#include <yvo/raw_table.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;

// The chunks of one step, empty slots left out.
std::vector<std::string> step(yvo_raw_table_iterator_t it, yvo_handle_t handle, yvo_error_t & code)
{
    yvo_raw_table_serialized_chunk_t * batches = nullptr;
    std::uint64_t count = 0;
    code = yvo_raw_table_data_iteration_next(it, &batches, &count);
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < count; ++i)
        if (batches[i].size != 0)
            out.emplace_back(static_cast<const char *>(batches[i].data),
                             static_cast<std::size_t>(batches[i].size));
    if (batches != nullptr) yvo_release(handle, batches);
    return out;
}

TEST(whole_content_fault, an_extra_byte_passes_a_raw_chunk_by)
{
    connected_cluster c{1};
    c.nodes.change_stores([](test_node::stores & data) {
        data.raw_tables.at(0).add_chunk("t", "abc");
        data.raw_tables.at(0).add_chunk("t", "de");
    });
    yvo_raw_table_iterator_t it = nullptr;
    ASSERT_EQ(yvo_raw_table_data_iteration_begin(c.handle, "t", nullptr, &it), yvo_e_ok);

    c.carried_fault(0, test_node::carried_fault::extra_byte, 1);
    yvo_error_t code = yvo_e_ok;
    EXPECT_EQ(step(it, c.handle, code), std::vector<std::string>{"abc"});
    EXPECT_EQ(code, yvo_e_ok);

    // The fault is still there for an answer the client can judge: a put
    // answered with content may have been made (integer.h).
    EXPECT_EQ(yvo_int_put(c.handle, "a", 1, 0), yvo_e_partial_failure);
    EXPECT_EQ(step(it, c.handle, code), std::vector<std::string>{"de"});
    EXPECT_EQ(code, yvo_e_ok);
    EXPECT_TRUE(step(it, c.handle, code).empty());
    EXPECT_EQ(code, yvo_e_iterator_end);
    yvo_release(c.handle, it);
}

} // namespace YVO_FILE_ID
