#include "cli/watch.h"

#include "cli/cli.h"
#include "codecs/error.h"
#include "codecs/fileio.h"
#include "core/sheet/files_list.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <poll.h>
#include <set>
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

std::pair<std::string, std::string> FolderAndName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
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

    // Watches the folders of paths (and of what symbolic links among them point at), and no
    // other.
    void update(const std::vector<std::string>& paths) {
        std::set<std::pair<std::string, std::string>> wanted;
        for (const std::string& path : paths) {
            // "FOLDER/": every picture of the folder, by the empty name. Pictures only: the
            // output and its temporary file may be written there, and would start a run again.
            if (path.size() > 1 && path.ends_with('/')) {
                wanted.insert({path.substr(0, path.size() - 1), std::string()});
                continue;
            }
            wanted.insert(FolderAndName(path));
            struct stat status {};
            if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
                if (char* target = ::realpath(path.c_str(), nullptr)) {
                    wanted.insert(FolderAndName(target));
                    std::free(target);
                }
            }
        }
        std::map<std::string, int> folders;
        for (const auto& [folder, name] : wanted) {
            if (folders.contains(folder))
                continue;
            const auto known = m_byFolder.find(folder);
            if (known != m_byFolder.end()) {
                folders[folder] = known->second;
                continue;
            }
            // A folder that is not there (yet) is simply not watched.
            const int wd = ::inotify_add_watch(m_fd, folder.c_str(), kFolderEvents);
            if (wd >= 0)
                folders[folder] = wd;
        }
        for (const auto& [folder, wd] : m_byFolder)
            if (!folders.contains(folder))
                ::inotify_rm_watch(m_fd, wd);
        m_byFolder = std::move(folders);
        m_wanted.clear();
        for (const auto& [folder, name] : wanted)
            if (const auto it = m_byFolder.find(folder); it != m_byFolder.end())
                m_wanted.insert({it->second, name});
        m_folders.clear();
        for (const auto& [folder, wd] : m_byFolder)
            m_folders.insert(wd);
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
    int m_fd;
    std::map<std::string, int> m_byFolder;
    std::set<std::pair<int, std::string>> m_wanted;
    std::set<int> m_folders;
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
