#pragma once

// The refusal of arithmetic a time stamp does not take, in the words that a
// condition's type check and the select list's operators share: a time
// moves by another's span from the epoch (+ and -), and no other arithmetic
// has a time for its answer.

#include <string>
#include <string_view>

namespace yvo::query {

// "Cannot apply {operation} to {operands}: a time stamp takes + and - of
// another, the right one counted from the epoch ...": `operation` is the
// operator's symbol or "the minus sign", `operands` the kinds it met
// ("timestamp", "timestamp and int64").
std::string time_arithmetic_refusal(std::string_view operation, std::string_view operands);

} // namespace yvo::query
