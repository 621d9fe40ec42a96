#pragma once

#include "util/any_unique_ptr.hpp"

#include <boost/container/small_vector.hpp>
#include <tbb/concurrent_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yvo::client {

// Owns everything that the flat interface hands out, keyed by the address the
// caller received, until the caller gives that address back (yvo_release) or
// the handle goes away. One address may own several objects (an array and
// the storage its records point into). Thread safe.
class objects_tracker
{
  public:
    struct stored_object
    {
        any_unique_ptr object;
        // Static text naming what was handed out; never copied, never freed.
        const char * label;
    };

    objects_tracker() = default;
    objects_tracker(const objects_tracker &) = delete;
    objects_tracker & operator=(const objects_tracker &) = delete;

    // Reports what is still tracked (leaks of the caller) and frees it.
    ~objects_tracker();

    // Takes ownership of `object` under `key`. If recording fails (out of
    // memory) the object is destroyed before the failure propagates.
    void track(const void * key, any_unique_ptr && object, const char * label);

    // Destroys every object recorded under `key`, in the order tracked, and
    // forgets the key. A null or unknown key (already released) does nothing.
    void release(const void * key);

    // What is recorded under `key`: the first object and its label, or
    // {null, null}. The object stays the tracker's; the caller must not use
    // it once another thread may release the key.
    struct found_object
    {
        void * object;
        const char * label;
    };
    found_object find(const void * key) const noexcept;

    // Moves what is recorded under `from` to `to`, so that a caller receives
    // a key other than the object's address. Objects already under `to` stay
    // there, and the moved ones follow them: releasing `to` destroys both, in
    // that order. False when nothing is recorded under `from`. If recording
    // under `to` fails (out of memory) the objects not yet moved are
    // destroyed before the failure propagates.
    bool rekey(const void * from, const void * to);

    std::size_t tracked_pointers_count() const noexcept;

    // A count, over every tracker of the process, of the times keys were
    // forgotten (released, moved, freed with their tracker) or the handle
    // that handed them out was closed (`advance_generation`); it moves only
    // after the key is gone. While it reads what it read before a lookup,
    // what the lookup found under a key is still there: a caller may keep
    // the answer for as long instead of asking again.
    static std::uint64_t generation() noexcept;
    static void advance_generation() noexcept;

    // Walks the map without element locks: meant for when no other thread
    // uses the tracker.
    std::size_t objects_count() const noexcept;

    bool empty() const noexcept;

    // The warning records that destruction writes: a heading, one line per
    // key with its labels, at most 100 labels in all, and a closing line when
    // the budget ran out. Empty when nothing is tracked.
    std::vector<std::string> leak_report() const;

  private:
    // The common case, one object per address, needs no allocation beyond
    // the map element.
    using object_list = boost::container::small_vector<stored_object, 1>;
    using map_type = tbb::concurrent_hash_map<const void *, object_list>;

    static void destroy_in_order(object_list & objects) noexcept;

    map_type objects_;
};

} // namespace yvo::client
