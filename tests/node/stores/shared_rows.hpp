#pragma once

// The rows of one entry as a store keeps them, shared with the reads that
// hold them, so that a change never waits for a read however long it runs:
// it writes the rows in place while no read holds them, and else a copy,
// which takes their place; each read goes on with the rows it took, which
// go with the last hold. A read takes its hold where it looks the entry up,
// under the store's lock held shared; a change asks for the rows writable
// under that lock held alone, so that no hold is taken meanwhile.
//
// A change that had to copy marks the rows as written beside reads
// (`contended`), for a while and as long as it goes on writing them: long
// reads then take a copy of them at once rather than hold them (`copied`:
// one copy while reads use it, shared by the reads that come before the
// next change), so the rows a writer keeps appending to (the latest hour of
// a table, while reads of the whole table go on) are written in place, and a
// change does not copy a large entry each time it comes. Rows never written
// beside a read are held, never copied.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace yvo::test_node {

template <typename Rows> class shared_rows
{
    struct block
    {
        template <typename... Args> explicit block(Args &&... args) : rows(std::forward<Args>(args)...) {}

        Rows rows;
        mutable std::atomic<std::size_t> holds = 0;
        // The copy reads share while any of them uses it.
        mutable std::mutex copy_lock;
        mutable std::weak_ptr<const Rows> copy;
    };

  public:
    using clock = std::chrono::steady_clock;
    // How long rows stay contended after a change copied them or wrote them
    // while they were.
    static constexpr clock::duration contended_for = std::chrono::seconds{2};

    // A read's hold: the rows stay as they were while it lives.
    class hold
    {
      public:
        hold() = default;
        hold(hold && other) noexcept = default;
        hold & operator=(hold && other) noexcept
        {
            let_go();
            block_ = std::move(other.block_);
            return *this;
        }
        hold(const hold &) = delete;
        hold & operator=(const hold &) = delete;
        ~hold() { let_go(); }

        const Rows & rows() const noexcept { return block_->rows; }

      private:
        friend class shared_rows;
        explicit hold(std::shared_ptr<const block> held) noexcept : block_{std::move(held)} {}
        void let_go() noexcept
        {
            // What the read read of the rows comes before a change that
            // finds them no longer held and writes them in place.
            if (block_) block_->holds.fetch_sub(1, std::memory_order_release);
            block_.reset();
        }

        std::shared_ptr<const block> block_;
    };

    shared_rows() : block_{std::make_shared<block>()} {}
    explicit shared_rows(Rows rows) : block_{std::make_shared<block>(std::move(rows))} {}
    // One entry's: a copy would write the rows its reads hold.
    shared_rows(shared_rows &&) noexcept = default;
    shared_rows & operator=(shared_rows &&) noexcept = default;
    shared_rows(const shared_rows &) = delete;
    shared_rows & operator=(const shared_rows &) = delete;
    ~shared_rows() = default;

    const Rows & get() const noexcept { return block_->rows; }

    // Under the store's lock, held shared at least.
    hold held() const
    {
        block_->holds.fetch_add(1, std::memory_order_relaxed);
        return hold{block_};
    }
    // Whether a read should copy what it needs rather than hold the rows.
    bool contended(clock::time_point now) const noexcept { return now < contended_until_; }
    // Under the store's lock, held shared at least: a copy of the rows as
    // they are, the one another read took since the last change if it is
    // still in use.
    std::shared_ptr<const Rows> copied() const
    {
        const std::lock_guard guard{block_->copy_lock};
        auto copy = block_->copy.lock();
        if (!copy) {
            copy = std::make_shared<const Rows>(block_->rows);
            block_->copy = copy;
        }
        return copy;
    }

    // Under the store's lock held alone: the rows to change, in place while
    // no read holds them, else a copy now in their place.
    Rows & writable()
    {
        const auto now = clock::now();
        if (held_by_reads()) {
            block_ = std::make_shared<block>(block_->rows);
            contended_until_ = now + contended_for;
        } else if (contended(now)) {
            contended_until_ = now + contended_for;
        }
        // No read takes a copy meanwhile: they do under the lock held shared.
        block_->copy.reset();
        return block_->rows;
    }
    // Under the store's lock held alone: the rows to take apart (their
    // storage kept for later ones), or null while a read holds them.
    Rows * unheld() noexcept { return held_by_reads() ? nullptr : &block_->rows; }

  private:
    bool held_by_reads() const noexcept { return block_->holds.load(std::memory_order_acquire) != 0; }

    std::shared_ptr<block> block_;
    clock::time_point contended_until_{};
};

} // namespace yvo::test_node
