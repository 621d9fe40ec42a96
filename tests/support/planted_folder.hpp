#pragma once

// A folder everyone may write into (mode 1777, as /tmp), and what another
// local user can put in it before a program writes its file there under a
// known name: a file of its own, a hard link to a file of its own, a
// symbolic link, a FIFO that it reads or one that nobody reads. The tests
// run as root, which gives what it plants to nobody (65534); a run that is
// not root plants files of its own, which the program must leave alone just
// as well. The checks return what they found wrong as texts, so that a test
// and a soak read them alike.

#include "support/temporary_folder.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace yvo::test {

enum class plant : std::uint8_t
{
    nothing,
    // At the name the program writes its file under before it names it
    // complete.
    file_at_partial,
    hard_link_at_partial,
    symbolic_link_at_partial,
    read_fifo_at_partial,
    unread_fifo_at_partial,
    // At the complete name.
    hard_link_at_complete,
};

inline const std::vector<plant> & every_plant()
{
    static const std::vector<plant> all = {plant::nothing,
                                           plant::file_at_partial,
                                           plant::hard_link_at_partial,
                                           plant::symbolic_link_at_partial,
                                           plant::read_fifo_at_partial,
                                           plant::unread_fifo_at_partial,
                                           plant::hard_link_at_complete};
    return all;
}

inline const char * plant_text(plant what)
{
    switch (what) {
    case plant::nothing:
        return "nothing planted";
    case plant::file_at_partial:
        return "another user's empty file at the partial name";
    case plant::hard_link_at_partial:
        return "a hard link at the partial name to another user's file";
    case plant::symbolic_link_at_partial:
        return "a symbolic link at the partial name to another user's file";
    case plant::read_fifo_at_partial:
        return "a FIFO that another user reads at the partial name";
    case plant::unread_fifo_at_partial:
        return "a FIFO nobody reads at the partial name";
    case plant::hard_link_at_complete:
        return "a hard link at the complete name to another user's file";
    }
    return "?";
}

class planted_folder
{
  public:
    static constexpr uid_t other_user = 65534;

    planted_folder(const std::string & partial_name, const std::string & complete_name)
        : parent_{make_temporary_folder("planted-folder")}, folder_{parent_ / "shared"},
          victim_{parent_ / "victim"}, partial_{folder_ / partial_name}, complete_{folder_ / complete_name}
    {
        std::filesystem::create_directory(folder_);
        if (::chmod(folder_.c_str(), 01777) != 0 || ::chmod(parent_.c_str(), 0755) != 0)
            problems_.push_back(
                fmt::format("cannot open {} to every user: {}", folder_.string(), std::strerror(errno)));
        plant_file(victim_);
    }
    ~planted_folder()
    {
        if (reader_ >= 0) ::close(reader_);
        std::error_code ignored;
        std::filesystem::remove_all(parent_, ignored);
    }
    planted_folder(const planted_folder &) = delete;
    planted_folder & operator=(const planted_folder &) = delete;

    const std::filesystem::path & folder() const noexcept { return folder_; }
    const std::filesystem::path & complete() const noexcept { return complete_; }

    void put(plant what)
    {
        planted_ = what;
        switch (what) {
        case plant::nothing:
            return;
        case plant::file_at_partial:
            return plant_file(partial_);
        case plant::hard_link_at_partial:
            return link(::link(victim_.c_str(), partial_.c_str()), partial_);
        case plant::symbolic_link_at_partial:
            return link(::symlink(victim_.c_str(), partial_.c_str()), partial_);
        case plant::read_fifo_at_partial:
        case plant::unread_fifo_at_partial:
            if (::mkfifo(partial_.c_str(), 0666) != 0 || ::chmod(partial_.c_str(), 0666) != 0)
                return note("cannot make the FIFO", partial_);
            give_away(partial_);
            if (what == plant::read_fifo_at_partial)
                reader_ = ::open(partial_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            return;
        case plant::hard_link_at_complete:
            return link(::link(victim_.c_str(), complete_.c_str()), complete_);
        }
    }

    // Waits for the answer of `call`, which writes into the folder: true
    // when it came within `patience`. A program that waits in opening the
    // planted FIFO never answers: a reader then comes and goes until it does,
    // so that a failing check ends, and the answer is false.
    template <typename Answer>
    bool answered_in_time(std::future<Answer> & call, std::chrono::seconds patience) const
    {
        if (call.wait_for(patience) == std::future_status::ready) return true;
        while (call.wait_for(std::chrono::milliseconds{100}) != std::future_status::ready) {
            const int reader = ::open(partial_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (reader >= 0) ::close(reader);
        }
        return false;
    }

    // What the plant lost that it must keep: the other user's file empty and
    // its, the FIFO still a FIFO and its reader without a byte; and the
    // folder's own problems.
    std::vector<std::string> plant_problems()
    {
        std::vector<std::string> found = problems_;
        struct stat status
        {
        };
        if (::lstat(victim_.c_str(), &status) != 0 || status.st_size != 0)
            found.push_back("the other user's file received bytes");
        else if (::geteuid() == 0 && status.st_uid != other_user)
            found.push_back("the other user's file changed hands");
        if (planted_ == plant::read_fifo_at_partial || planted_ == plant::unread_fifo_at_partial)
            if (::lstat(partial_.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode))
                found.push_back("the planted FIFO was taken away");
        if (reader_ >= 0) {
            char byte = 0;
            if (::read(reader_, &byte, 1) > 0) found.push_back("the FIFO's reader received the file");
        }
        return found;
    }

    // Whether `file` is a file of the program's own: a regular file, of the
    // process's user, mode 0600, with one link.
    static std::vector<std::string> own_file_problems(const std::filesystem::path & file)
    {
        struct stat status
        {
        };
        if (::lstat(file.c_str(), &status) != 0) return {fmt::format("{} is not there", file.string())};
        std::vector<std::string> found;
        if (!S_ISREG(status.st_mode))
            found.push_back(fmt::format("{} is no regular file (mode {:o})", file.string(), status.st_mode));
        if (status.st_uid != ::geteuid())
            found.push_back(fmt::format("{} belongs to uid {}", file.string(), status.st_uid));
        if ((status.st_mode & 07777) != 0600)
            found.push_back(fmt::format("{} has mode {:o}", file.string(), status.st_mode & 07777));
        if (status.st_nlink != 1)
            found.push_back(fmt::format("{} has {} links", file.string(), status.st_nlink));
        return found;
    }

  private:
    static void give_away(const std::filesystem::path & path)
    {
        if (::geteuid() == 0) (void)::lchown(path.c_str(), other_user, other_user);
    }
    void note(const char * what, const std::filesystem::path & path)
    {
        problems_.push_back(fmt::format("{} {}: {}", what, path.string(), std::strerror(errno)));
    }
    void plant_file(const std::filesystem::path & path)
    {
        const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made < 0) return note("cannot plant", path);
        (void)::fchmod(made, 0666);
        ::close(made);
        give_away(path);
    }
    void link(int made, const std::filesystem::path & path)
    {
        if (made != 0) note("cannot link", path);
    }

    std::filesystem::path parent_;
    std::filesystem::path folder_;
    std::filesystem::path victim_;
    std::filesystem::path partial_;
    std::filesystem::path complete_;
    std::vector<std::string> problems_;
    plant planted_ = plant::nothing;
    int reader_ = -1;
};

} // namespace yvo::test
