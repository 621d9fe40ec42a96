#pragma once

// The partial results of a reply's groups, read in two steps: each as its
// entry comes, except the frequency maps of numbers, whose bytes are only
// stepped over and checked then, and decoded once every entry is read,
// several maps side by side. A dashboard's percentiles of 5 460 groups
// spent half the client's time filling the maps of one reply, one after
// the other, while its other cores waited.

#include "records/aggregation/partial_result.hpp"
#include "serialization/codec.hpp"

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <span>
#include <vector>

namespace yvo::serialization {

class partial_results_reader
{
  public:
    // Reads the partial result at the front of `input` into `value`, the
    // one at `place` of the caller's list, as its codec reads it; a
    // frequency map of doubles or of integers is left empty and its bytes
    // kept for finish(), once they proved whole.
    boost::system::error_code read(read_view & input, aggregation::partial_result & value, std::size_t place);

    // Decodes the maps read() left into their places in `values` (what
    // read() filled, in the same order), and forgets them: the codec's
    // first failure among them, in the order of their places.
    boost::system::error_code finish(std::span<aggregation::partial_result> values);

  private:
    struct kept_map
    {
        std::size_t place = 0;
        // The alternative's index byte and the map.
        read_view bytes;
        std::size_t entries = 0;
    };
    std::vector<kept_map> kept_;
    // The entries the kept maps hold between them.
    std::size_t kept_entries_ = 0;
};

} // namespace yvo::serialization
