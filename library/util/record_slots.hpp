#pragma once

// Small records handed to callers by address (a result table, the record of
// an Arrow export) live in slots whose memory the process never gives back
// to the allocator. An address a caller kept after its record went can then
// never be the address of memory that the caller, or anything else,
// allocated since, and whether an address is one of the library's records is
// told from the address alone, without reading what lies there.
//
// A slot given back is reused only after many others were given back, so
// that a stale address rarely meets a new record; a thread reuses first the
// slots it gave back itself, whose memory its cache still holds. Under AddressSanitizer a
// slot not in use is poisoned: a read through a stale address is reported.

#include <cstddef>
#include <new>
#include <utility>

namespace yvo::util {

class record_slots
{
  public:
    static constexpr std::size_t slot_size = 64;

    // A slot not in use, aligned to slot_size, its bytes unspecified.
    // Throws std::bad_alloc when no memory is left for more slots.
    static void * take();

    // Gives back a slot that `take` gave and whose record is destroyed.
    static void give_back(void * slot) noexcept;

    // Whether `address` lies in a slot, in use or not. Never reads memory
    // at `address`; takes no lock.
    static bool holds(const void * address) noexcept;
};

// One record of type T in a slot, owned; never moved, since callers hold
// the record's address.
template <typename T> class slot_record
{
    static_assert(sizeof(T) <= record_slots::slot_size && alignof(T) <= record_slots::slot_size);

  public:
    template <typename... Args>
    explicit slot_record(Args &&... args) : record_{make(std::forward<Args>(args)...)}
    {
    }
    ~slot_record()
    {
        record_->~T();
        record_slots::give_back(record_);
    }
    slot_record(const slot_record &) = delete;
    slot_record & operator=(const slot_record &) = delete;

    T & operator*() const noexcept { return *record_; }
    T * operator->() const noexcept { return record_; }
    T * get() const noexcept { return record_; }

  private:
    template <typename... Args> static T * make(Args &&... args)
    {
        void * slot = record_slots::take();
        try {
            return ::new (slot) T{std::forward<Args>(args)...};
        } catch (...) {
            record_slots::give_back(slot);
            throw;
        }
    }

    T * record_;
};

} // namespace yvo::util
