#pragma once

// The symbol tables a request sends along with its condition (selects,
// aggregations, removals and updates of rows): 0x80 alone for none; else
// 0x04, the table count, and per table its name, its code count and per code
// the 8-byte code and the text.

#include "node/engine/symbol_texts.hpp"
#include "serialization/read_view.hpp"

namespace yvo::test_node {

// False when the field does not decode; `out` stays empty for none, and
// `sent`, when given, tells a field of no tables from one without any.
bool decode_sent_symbol_tables(serialization::read_view & input, symbol_texts & out, bool * sent = nullptr);

} // namespace yvo::test_node
