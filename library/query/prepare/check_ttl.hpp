#pragma once

// The time to live a statement gives (CREATE TABLE ... TTL, CREATE
// AGGREGATED TABLE ... TTL, ALTER TABLE ... SET TTL), checked before
// anything is sent: 0 or more whole seconds, as yvo_ts_set_ttl takes one.
// The grammar cuts a duration to its whole seconds toward zero; a negative
// one, or one with a part below the second, would be set otherwise than
// written (1500ms as 1 s, -500ms as none).

#include <yvo/error.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query {

class check_ttl
{
  public:
    // `clause` names the clause in the message ("TTL", "SET TTL");
    // `seconds` and `subsecond_ns` are the record's, of one sign.
    check_ttl(std::string_view clause, std::int64_t seconds, std::int64_t subsecond_ns,
              std::vector<std::string> & trace)
        : clause_{clause}, seconds_{seconds}, subsecond_ns_{subsecond_ns}, trace_{trace}
    {
    }

    // yvo_e_invalid_query with a message that says what to write: "A time
    // to live cannot be negative (TTL -86400 s): write a positive duration,
    // as TTL 30d." or "A time to live counts whole seconds (TTL 1.5 s):
    // write TTL 1s or TTL 2s."
    yvo_error_t execute() const;

  private:
    std::string_view clause_;
    std::int64_t seconds_;
    std::int64_t subsecond_ns_;
    std::vector<std::string> & trace_;
};

} // namespace yvo::query
