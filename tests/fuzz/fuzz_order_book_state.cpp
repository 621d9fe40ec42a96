#include "support/order_book_state_check.hpp"

#include <cstdio>
#include <cstdlib>

// A new engine makes room for 200 000 orders a side before it reads
// anything (a block of some 1.3 MB for each part of its index): the largest
// allocation that owes nothing to the input. A larger one is answered as no
// memory, and the read is not guarded against running out: a count read from
// the blob must be checked against the bytes left before room is made for it.
extern "C" std::size_t yvo_fuzz_allocation_ceiling()
{
    return std::size_t{2} << 20;
}

// Input: an order book's state blob, read into an engine that holds an order.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    const std::string fault = yvo::test::order_book_state_fault(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "order book state: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
