#pragma once

// What any bytes given to an order book as its state must give: refused, the
// engine as it was; read, a book that writes a blob which reads back to the
// same bytes, and that goes on taking orders. The blob is read from a block
// of its own size, so that a read past its end meets the sanitizer's guard
// rather than the rest of a vector's room. Shared by the codec's tests and
// its fuzz target.

#include "query/finance/coinbase_engine.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace yvo::test {

inline std::vector<std::uint8_t> order_book_state(const finance::coinbase::execution_engine & engine)
{
    std::vector<std::uint8_t> out;
    const auto ec = engine.serialize_state([&](yvo::slice blob) {
        out.assign(blob.begin(), blob.end());
        return boost::system::error_code{};
    });
    if (ec) out.clear();
    return out;
}

// The first way in which `blob` breaks the rule above, or empty.
inline std::string order_book_state_fault(const std::uint8_t * blob, std::size_t size)
{
    using namespace finance;
    using namespace finance::coinbase;
    const auto exact = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(size, 1));
    std::copy(blob, blob + size, exact.get());

    execution_engine engine;
    order_record held;
    held.type = order_event_type::open;
    held.side = order_side::sell;
    held.order_id.data[0] = 0xEE;
    held.sequence = 3;
    held.price = 10.0;
    held.size = 1.0;
    held.timestamp = {3, 0};
    if (!engine.run_order(held)) return "the engine refused its first order";
    const auto before = order_book_state(engine);
    if (engine.deserialize_state(yvo::slice{exact.get(), size}))
        return order_book_state(engine) == before ? "" : "a refused blob changed the engine";

    const auto written = order_book_state(engine);
    if (written.empty()) return "the book read could not be written";
    if (written.size() > engine.state_bound()) return "the blob written is larger than the engine's bound";
    execution_engine again;
    if (again.deserialize_state(yvo::slice{written.data(), written.size()}))
        return "the book read from the blob writes a blob it refuses";
    if (order_book_state(again) != written) return "the blob written reads back to other bytes";
    if (engine.last_sequence() < ~std::uint64_t{0}) {
        order_record next = held;
        next.side = order_side::buy;
        next.order_id.data[0] = 0xEF;
        next.sequence = engine.last_sequence() + 1;
        next.price = 1.0;
        next.timestamp = {4, 0};
        if (!engine.run_order(next)) return "the book read takes no further order";
    }
    return "";
}

} // namespace yvo::test
