#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "common/SignalCleanup.h"

// An output file opened by name and written so that no failure leaves a partial file behind.
//
// A regular file, or a name that does not exist yet, is written to a new temporary file in the
// same directory, which commit() renames over the target once everything is written: until
// then the old file stays as it was, and a failure, discard(), destruction without a commit or
// SIGINT, SIGTERM or SIGHUP removes the temporary. A symbolic link is followed to its final
// target, which is the file updated. An existing file's permission bits (and, where allowed,
// its owner and group) carry over; a new file gets 0666 less the umask.
//
// Anything else (a FIFO, a device such as /dev/null or /dev/full, a terminal, a name of an open
// descriptor such as /dev/stdout) is written directly, as fopen(path, "w") would; so is a
// regular file whose directory does not let a temporary file be created beside it.
class SafeOutputFile {
  public:
    // Opens `path` for writing. On failure isOpen() is false and openError() holds the errno
    // that fopen would have set (ENOENT, EACCES, EISDIR, ...).
    explicit SafeOutputFile(const std::string& path);
    ~SafeOutputFile();
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;

    bool isOpen() const { return file != nullptr; }
    int openError() const { return error; }
    // The stream to write to; null if not open. Closed by commit() or discard().
    std::FILE* stream() const { return file; }
    // True when writing to a temporary file that commit() renames into place.
    bool replacesTarget() const { return !temporaryPath.empty(); }

    // Flushes and closes the stream, then renames the temporary file over the target. False,
    // with errno set, if any write, the close or the rename failed; the temporary file is then
    // removed and the target left as it was.
    bool commit();
    // Closes the stream and removes the temporary file, leaving the target as it was.
    void discard();

    // True when both names lead, through any symbolic links, to one existing file: writing the
    // one would replace the other.
    static bool sameFile(const std::string& first, const std::string& second);

  private:
    void openReplacement(const std::string& target, const struct stat* existing);
    void openDirectly(int descriptor);
    void removeTemporary();

    std::string targetPath;     // the file finally written, symbolic links followed
    std::string temporaryPath;  // written instead until commit(); empty if writing directly
    std::FILE* file = nullptr;
    int error = 0;
    std::unique_ptr<SignalCleanup> cleanup;  // removes the temporary file on a signal
};
