#pragma once

// Another process that holds a lock on a file or a folder, as another local
// user could: the tests of the steps that must not wait on it for ever.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace yvo::test {

// A child process that holds flock(LOCK_EX) on `path` (a folder or a file)
// until it goes.
class lock_holder
{
  public:
    explicit lock_holder(const std::filesystem::path & path)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("no pipe");
        child_ = ::fork();
        if (child_ == 0) {
            // Only calls a forked child of a threaded process may make.
            ::close(ready[0]);
            ::close(release[1]);
            const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const char answer = held >= 0 && ::flock(held, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            char ignored = 0;
            (void)!::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char answer = 0;
        locked_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~lock_holder() { let_go(); }
    lock_holder(const lock_holder &) = delete;
    lock_holder & operator=(const lock_holder &) = delete;

    bool locked() const noexcept { return locked_; }

    void let_go()
    {
        if (child_ <= 0) return;
        ::close(release_);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }

  private:
    pid_t child_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

} // namespace yvo::test
