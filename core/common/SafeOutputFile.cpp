#include "common/SafeOutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int linksFollowedAtMost = 40;          // as the kernel's own limit for a path
constexpr size_t temporaryNameStemAtMost = 200;  // characters of the target's name kept

// Everything up to and including the last slash; empty for a name without one.
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The contents of a symbolic link; empty if `path` is no link.
std::string linkTarget(const std::string& path) {
    std::vector<char> text(256);
    while (true) {
        ssize_t length = readlink(path.c_str(), text.data(), text.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<size_t>(length) < text.size()) {
            return std::string(text.data(), static_cast<size_t>(length));
        }
        text.resize(2 * text.size());
    }
}

// Names such as /dev/stdout or /dev/fd/3 stand for a descriptor the program already has open:
// writing beside the file behind it would leave that descriptor on the old file.
bool namesOpenDescriptor(const std::string& path) {
    return path.starts_with("/proc/") || path.starts_with("/dev/fd/");
}

// The path with the symbolic links of its last component followed to their end (a link
// relative to its directory stays relative to that directory), or to the first name of an open
// descriptor on the way.
std::string followLinks(std::string path) {
    for (int hop = 0; hop < linksFollowedAtMost && !namesOpenDescriptor(path); ++hop) {
        std::string target = linkTarget(path);
        if (target.empty()) {
            return path;
        }
        path = target.front() == '/' ? target : directoryOf(path) + target;
    }
    return path;
}

// The number of this process's own descriptor that `path` names (/dev/fd/N, /proc/self/fd/N,
// /proc/thread-self/fd/N, /proc/<its own id>/fd/N); -1 for any other name.
int ownDescriptorNamed(const std::string& path) {
    const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                    "/proc/" + std::to_string(getpid()) + "/fd/"};
    for (const std::string& prefix : prefixes) {
        if (path.starts_with(prefix)) {
            const char* first = path.data() + prefix.size();
            const char* last = path.data() + path.size();
            int number = -1;
            auto [end, failure] = std::from_chars(first, last, number);
            return failure == std::errc() && end == last && first != last ? number : -1;
        }
    }
    return -1;
}

mode_t newFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void removeFile(void* path) {
    unlink(static_cast<const char*>(path));
}

}  // namespace

SafeOutputFile::SafeOutputFile(const std::string& path) : targetPath(followLinks(path)) {
    if (path.empty()) {
        error = ENOENT;  // as open("") fails
        return;
    }
    if (namesOpenDescriptor(targetPath)) {
        int descriptor = ownDescriptorNamed(targetPath);
        targetPath.clear();
        if (descriptor >= 0) {
            openThroughDescriptor(descriptor);
        } else {
            openDirectly(
                open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666));
        }
        return;
    }
    // Opening without creating or truncating tells what the target is, with the errors fopen
    // would give, and changes nothing.
    int descriptor = open(targetPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            openReplacement(targetPath, nullptr);
        } else {
            error = errno;
        }
        return;
    }
    struct stat existing = {};
    if (fstat(descriptor, &existing) == 0 && S_ISREG(existing.st_mode)) {
        close(descriptor);
        openReplacement(targetPath, &existing);
    } else {
        openDirectly(descriptor);
    }
}

SafeOutputFile::~SafeOutputFile() {
    discard();
}

void SafeOutputFile::openReplacement(const std::string& target, const struct stat* existing) {
    std::string temporary =
        directoryOf(target) + "." + nameOf(target).substr(0, temporaryNameStemAtMost) + ".XXXXXX";
    SignalCleanup::Deferral deferral;
    int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        bool directoryClosed = errno == EACCES || errno == EPERM;
        error = errno;
        if (existing != nullptr && directoryClosed) {
            if (isHeldForReading(*existing, -1)) {
                error = EBUSY;
                readByThisProgram = true;
                return;
            }
            openDirectly(open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
        }
        return;
    }
    temporaryPath = temporary;
    cleanup = std::make_unique<SignalCleanup>(removeFile, temporaryPath.data());
    if (existing != nullptr) {
        // Allowed for the superuser, or to give a group of one's own; otherwise the file
        // becomes the writer's, as a file written anew would.
        [[maybe_unused]] int ownerKept = fchown(descriptor, existing->st_uid, existing->st_gid);
    }
    mode_t mode = existing != nullptr ? existing->st_mode & 07777 : newFileMode();
    if (fchmod(descriptor, mode) != 0 || (file = fdopen(descriptor, "w")) == nullptr) {
        error = errno;
        close(descriptor);
        removeTemporary();
    }
}

void SafeOutputFile::openThroughDescriptor(int descriptor) {
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0) {
        error = errno;
        return;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        error = EBADF;
        return;
    }
    struct stat status = {};
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        isHeldForReading(status, descriptor)) {
        error = EBUSY;
        readByThisProgram = true;
        return;
    }
    // What the program wrote to its own streams before goes first, as on the same descriptor.
    std::fflush(nullptr);
    openDirectly(fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
}

bool SafeOutputFile::isHeldForReading(const struct stat& file, int except) {
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr) {
        return false;
    }
    bool held = false;
    while (const dirent* entry = readdir(descriptors)) {
        int number = -1;
        const char* name = entry->d_name;
        auto [end, failure] = std::from_chars(name, name + std::strlen(name), number);
        if (failure != std::errc() || *end != '\0' || number == except ||
            number == dirfd(descriptors)) {
            continue;
        }
        struct stat other = {};
        int flags = fcntl(number, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_WRONLY && fstat(number, &other) == 0 &&
            other.st_dev == file.st_dev && other.st_ino == file.st_ino) {
            held = true;
            break;
        }
    }
    closedir(descriptors);
    return held;
}

void SafeOutputFile::openDirectly(int descriptor) {
    if (descriptor < 0 || (file = fdopen(descriptor, "w")) == nullptr) {
        error = errno;
        if (descriptor >= 0) {
            close(descriptor);
        }
    } else {
        error = 0;
    }
}

bool SafeOutputFile::commit() {
    if (file == nullptr) {
        errno = error != 0 ? error : EBADF;
        return false;
    }
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    int writeError = errno;
    bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!written || !closed) {
        writeError = written ? errno : writeError;
        removeTemporary();
        errno = writeError;
        return false;
    }
    if (temporaryPath.empty()) {
        return true;
    }
    SignalCleanup::Deferral deferral;
    if (std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
        int renameError = errno;
        removeTemporary();
        errno = renameError;
        return false;
    }
    cleanup.reset();
    temporaryPath.clear();
    return true;
}

void SafeOutputFile::discard() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    removeTemporary();
}

void SafeOutputFile::removeTemporary() {
    if (temporaryPath.empty()) {
        return;
    }
    SignalCleanup::Deferral deferral;
    unlink(temporaryPath.c_str());
    cleanup.reset();
    temporaryPath.clear();
}

bool SafeOutputFile::sameFile(const std::string& first, const std::string& second) {
    struct stat a = {};
    struct stat b = {};
    return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}
