#include "cli/watch.h"

#include "cli/cli.h"
#include "codecs/error.h"
#include "codecs/fileio.h"
#include "core/sheet/files_list.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <poll.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace embedora::cli {

namespace {

// Long enough for an editor's save (write, rename) or a copy of many files to end first.
constexpr int kSettleMilliseconds = 100;

// Folders are watched rather than files: a save by rename replaces the file, and a deleted
// file's watch would go with it, while its folder sees it come back.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE |
                                        IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ONLYDIR;

// As the system's own path lookup gives up.
constexpr int kMostLinks = 40;

std::string Join(const std::string& folder, const std::string& name) {
    if (folder == ".")
        return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folder above folder, which holds no symbolic link: so ".." can be taken by its name.
std::string Parent(const std::string& folder) {
    if (folder == "/")
        return folder;
    if (folder == "." || folder == ".." || folder.ends_with("/.."))
        return folder == "." ? ".." : folder + "/..";
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

// Puts the parts of path before names: a link's target is followed before what came after it.
void PrependNames(std::string_view path, std::deque<std::string>& names) {
    std::deque<std::string> found;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at && path.substr(at, slash - at) != ".")
            found.emplace_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    names.insert(names.begin(), found.begin(), found.end());
}

std::string WatchFailure(int error) {
    if (error == ENOSPC)
        return "the limit of inotify watches is reached (fs.inotify.max_user_watches)";
    return SystemReason(error);
}

class Watches {
public:
    Watches() : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (m_fd < 0)
            throw Error("Unable to watch the input files", SystemReason(errno));
    }
    ~Watches() { ::close(m_fd); }
    Watches(const Watches&) = delete;
    Watches& operator=(const Watches&) = delete;

    [[nodiscard]] int fd() const { return m_fd; }

    // Watches the way to each path, as it is now, and nothing else.
    void update(const std::vector<std::string>& paths) {
        m_nextFolders.clear();
        m_nextWanted.clear();
        for (const std::string& path : paths)
            follow(path);
        for (const int wd : m_folders)
            if (!m_nextFolders.contains(wd))
                ::inotify_rm_watch(m_fd, wd);
        m_folders.swap(m_nextFolders);
        m_wanted.swap(m_nextWanted);
    }

    // Reads what has come; true when any of it touches a watched file or folder.
    bool readChanges() {
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        bool changed = false;
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return changed;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW))
                    changed =
                        changed || event->mask & IN_Q_OVERFLOW || m_folders.contains(event->wd);
                else if (event->len > 0 && (m_wanted.contains({event->wd, event->name}) ||
                                            (m_wanted.contains({event->wd, std::string()}) &&
                                             HasImageFileExtension(event->name))))
                    changed = true;
            }
        }
    }

private:
    // Every folder on the way to path is watched for the name that leads on, and every symbolic
    // link on the way is followed by hand: a folder deleted, moved away or replaced, and a link
    // repointed anywhere in a chain, are then seen as a change of the file. Where a part is
    // missing, the nearest folder that exists waits for it. Each folder is watched before the
    // name in it is looked up, so what comes between is seen too.
    // "FOLDER/" stands for every picture of the folder, by the empty name. Pictures only: the
    // output and its temporary file may be written there, and would start a run again.
    void follow(const std::string& path) {
        const bool everyPicture = path.size() > 1 && path.ends_with('/');
        std::deque<std::string> names;
        PrependNames(path, names);
        std::string folder = path.starts_with('/') ? "/" : ".";
        for (int links = 0; !names.empty();) {
            const std::string name = std::move(names.front());
            names.pop_front();
            if (const int wd = watch(folder); wd >= 0)
                m_nextWanted.insert({wd, name});
            const std::string at = Join(folder, name);
            struct stat status {};
            if (::lstat(at.c_str(), &status) != 0)
                return;
            if (S_ISLNK(status.st_mode)) {
                std::string target(PATH_MAX, '\0');
                const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
                if (length <= 0 || ++links > kMostLinks)
                    return;
                target.resize(std::size_t(length));
                if (target.starts_with('/'))
                    folder = "/";
                PrependNames(target, names);
                continue;
            }
            if (!names.empty() && !S_ISDIR(status.st_mode))
                return;
            folder = name == ".." ? Parent(folder) : at;
        }
        struct stat status {};
        if (everyPicture && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            if (const int wd = watch(folder); wd >= 0)
                m_nextWanted.insert({wd, std::string()});
    }

    // The watch of folder (one a folder, however it is reached), or -1. A folder that can't be
    // watched for another reason than being gone is told of once.
    int watch(const std::string& folder) {
        const int wd = ::inotify_add_watch(m_fd, folder.c_str(), kFolderEvents);
        if (wd >= 0) {
            m_nextFolders.insert(wd);
            return wd;
        }
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR && m_told.insert(folder).second)
            PrintMessage("warning: can't watch the folder \"" + folder +
                         "\": " + WatchFailure(error) + "; a change in it is not seen");
        return -1;
    }

    int m_fd;
    std::set<int> m_folders;
    std::set<std::pair<int, std::string>> m_wanted;
    std::set<int> m_nextFolders;
    std::set<std::pair<int, std::string>> m_nextWanted;
    std::set<std::string> m_told;
};

// Waits on the watches: true once a change was followed by kSettleMilliseconds of quiet.
void WaitForChange(Watches& watches) {
    bool pending = false;
    for (;;) {
        pollfd ready{watches.fd(), POLLIN, 0};
        const int n = ::poll(&ready, 1, pending ? kSettleMilliseconds : -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error("Unable to watch the input files", SystemReason(errno));
        if (n == 0)
            return;
        if (watches.readChanges())
            pending = true;
    }
}

} // namespace

void WatchAndRun(const std::function<std::vector<std::string>()>& watched,
                 const std::function<void()>& run) {
    EndOnInterruptSuccessfully();
    Watches watches;
    for (;;) {
        // Watched before the run, so what changes during it is seen too.
        watches.update(watched());
        run();
        WaitForChange(watches);
    }
}

} // namespace embedora::cli
