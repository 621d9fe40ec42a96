#pragma once

#include <cstdint>

// The closed vocabularies of the ORDERBOOK and SLIPPAGE statements.
namespace yvo::finance {

enum class execution_engine_type : std::uint32_t
{
    coinbase = 1,
    currenex = 2,
    nasdaq = 3,
};

enum class execution_mode : std::uint32_t
{
    top = 1,
    full = 2,
    collapsed = 3,
    collapsed_diff_only = 4,
};

enum class order_side : std::uint8_t
{
    sell = 1,
    buy = 2,
};

} // namespace yvo::finance
