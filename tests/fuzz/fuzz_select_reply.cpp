#include "fuzz/decode_guard.hpp"
#include "serialization/protocol/ts/select_results.hpp"

// Input: a node's reply to a select request (counter, then the rows in time
// buckets with their column values). Every row's time is formed as the value
// selection forms it.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    yvo::fuzz::guarded([&] {
        yvo::serialization::read_view input{data, size};
        yvo::protocol::ts::evaluate_select_result result;
        if (yvo::protocol::ts::decode_select_reply(input, result)) return;
        for (const auto & bucket : result.buckets)
            for (const auto offset : bucket.offsets)
                (void)yvo::time::row_time(bucket.base_time, offset);
    });
    return 0;
}
