#pragma once

// The keyword lists of the closed vocabularies of statements, in the order
// their expectation texts list them. Each grammar builds its table from them
// with the table name given beside each list.

#include "language/grammar/keyword_table.hpp"
#include "language/parse/join_keywords.hpp"
#include "language/parse/order_book_keywords.hpp"
#include "records/entries/privilege.hpp"

#include <yvo/batch_push.h>

#include <span>
#include <string_view>
#include <utility>

namespace yvo::query {

template <typename T> using keyword_rows = std::span<const std::pair<std::string_view, T>>;

// "asof types": LEFT, RIGHT, FULL.
keyword_rows<join_type> asof_types_symbols() noexcept;
// "interpolation methods": CONSTANT, LINEAR, CUBIC, BARYCENTRIC, LOGARITHMIC.
keyword_rows<interpolation_type> interpolation_methods() noexcept;
// "interpolation limit directions": FORWARD, BACKWARD, BOTH, NONE.
keyword_rows<interpolation_direction> interpolation_directions() noexcept;

// "engine": COINBASE, CURRENEX, NASDAQ.
keyword_rows<finance::execution_engine_type> engine_symbols() noexcept;
// "mode": TOP, FULL, COLLAPSED, COLLAPSED_DIFF_ONLY.
keyword_rows<finance::execution_mode> mode_symbols() noexcept;
// BUY, SELL.
keyword_rows<finance::order_side> side_symbols() noexcept;

// "privilege": the sixteen privilege words, DENIED to ALL.
keyword_rows<auth::privilege> privilege_symbols() noexcept;

// The DEDUPLICATE and PUSH_MODE words of IMPORT: plain tables that record
// nothing (the option rules record their own texts).
const keyword_set<yvo_exp_batch_deduplication_mode_t> & deduplication_mode_parser() noexcept;
const keyword_set<yvo_exp_batch_push_mode_t> & push_mode_parser() noexcept;

} // namespace yvo::query
