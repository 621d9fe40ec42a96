#include "language/grammar/statement_keywords.hpp"

#include <array>

namespace yvo::query {

keyword_rows<join_type> asof_types_symbols() noexcept
{
    static constexpr std::array<std::pair<std::string_view, join_type>, 3> rows{{
        {"LEFT", join_type::left},
        {"RIGHT", join_type::right},
        {"FULL", join_type::full},
    }};
    return rows;
}

keyword_rows<interpolation_type> interpolation_methods() noexcept
{
    static constexpr std::array<std::pair<std::string_view, interpolation_type>, 5> rows{{
        {"CONSTANT", interpolation_type::constant},
        {"LINEAR", interpolation_type::linear},
        {"CUBIC", interpolation_type::cubic},
        {"BARYCENTRIC", interpolation_type::barycentric},
        {"LOGARITHMIC", interpolation_type::logarithmic},
    }};
    return rows;
}

keyword_rows<interpolation_direction> interpolation_directions() noexcept
{
    static constexpr std::array<std::pair<std::string_view, interpolation_direction>, 4> rows{{
        {"FORWARD", interpolation_direction::forward},
        {"BACKWARD", interpolation_direction::backward},
        {"BOTH", interpolation_direction::both},
        {"NONE", interpolation_direction::none},
    }};
    return rows;
}

keyword_rows<finance::execution_engine_type> engine_symbols() noexcept
{
    using finance::execution_engine_type;
    static constexpr std::array<std::pair<std::string_view, execution_engine_type>, 3> rows{{
        {"COINBASE", execution_engine_type::coinbase},
        {"CURRENEX", execution_engine_type::currenex},
        {"NASDAQ", execution_engine_type::nasdaq},
    }};
    return rows;
}

keyword_rows<finance::execution_mode> mode_symbols() noexcept
{
    using finance::execution_mode;
    static constexpr std::array<std::pair<std::string_view, execution_mode>, 4> rows{{
        {"TOP", execution_mode::top},
        {"FULL", execution_mode::full},
        {"COLLAPSED", execution_mode::collapsed},
        {"COLLAPSED_DIFF_ONLY", execution_mode::collapsed_diff_only},
    }};
    return rows;
}

keyword_rows<finance::order_side> side_symbols() noexcept
{
    static constexpr std::array<std::pair<std::string_view, finance::order_side>, 2> rows{{
        {"BUY", finance::order_side::buy},
        {"SELL", finance::order_side::sell},
    }};
    return rows;
}

keyword_rows<auth::privilege> privilege_symbols() noexcept
{
    using auth::privilege;
    // SET_ACL stands before GET_ACL although its bit is higher: the order is
    // that of the expectation text.
    static constexpr std::array<std::pair<std::string_view, privilege>, 16> rows{{
        {"DENIED", privilege::DENIED},
        {"SELECT", privilege::SELECT},
        {"INSERT", privilege::INSERT},
        {"UPDATE", privilege::UPDATE},
        {"DELETE", privilege::DELETE},
        {"INDEX", privilege::INDEX},
        {"ALTER", privilege::ALTER},
        {"CREATE", privilege::CREATE},
        {"DROP", privilege::DROP},
        {"GRANT", privilege::GRANT},
        {"USER_MANAGE", privilege::USER_MANAGE},
        {"SYSTEM", privilege::SYSTEM},
        {"SET_ACL", privilege::SET_ACL},
        {"GET_ACL", privilege::GET_ACL},
        {"SET_TRANSACTION", privilege::SET_TRANSACTION},
        {"ALL", privilege::ALL},
    }};
    return rows;
}

const keyword_set<yvo_exp_batch_deduplication_mode_t> & deduplication_mode_parser() noexcept
{
    static const keyword_set<yvo_exp_batch_deduplication_mode_t> words{
        {"disabled", yvo_exp_batch_deduplication_mode_disabled},
        {"drop", yvo_exp_batch_deduplication_mode_drop},
        {"upsert", yvo_exp_batch_deduplication_mode_upsert},
    };
    return words;
}

const keyword_set<yvo_exp_batch_push_mode_t> & push_mode_parser() noexcept
{
    static const keyword_set<yvo_exp_batch_push_mode_t> words{
        {"transactional", yvo_exp_batch_push_transactional},
        {"truncate", yvo_exp_batch_push_truncate},
        {"fast", yvo_exp_batch_push_fast},
        {"async", yvo_exp_batch_push_async},
    };
    return words;
}

} // namespace yvo::query
