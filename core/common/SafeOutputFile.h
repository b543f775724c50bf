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
// a signal that ends the program (SIGINT, SIGXFSZ, ...: see SignalCleanup) removes the temporary. A
// symbolic link is followed to its final target, which is the file updated. An existing file's
// permission bits (and, where allowed, its owner and group) carry over; a new file gets 0666 less
// the umask.
//
// A name of one of the program's own open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N)
// is written through that descriptor, where it stands and without truncating it, so that a shell's
// `>>` appends; one open only for reading is refused (EBADF). Anything else (a FIFO, a device such
// as /dev/null or /dev/full, a terminal) is written directly, as fopen(path, "w") would; so is a
// regular file whose directory does not let a temporary file be created beside it.
//
// A regular file that would be written directly while the program also has it open for reading
// (its input, under any name) is refused (EBUSY, isReadByThisProgram()): writing it would destroy
// what is being read. Replacing a file by its name stays allowed: the input is read whole from
// the old file before the new one takes its name, an update in place.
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
    // True when the output was refused because it would be written directly into a file the
    // program has open for reading.
    bool isReadByThisProgram() const { return readByThisProgram; }

    // Flushes and closes the stream, then renames the temporary file over the target. False,
    // with errno set, if any write, the close or the rename failed; the temporary file is then
    // removed and the target left as it was.
    bool commit();
    // Closes the stream and removes the temporary file, leaving the target as it was.
    void discard();

    // True when both names lead, through any symbolic links, to one existing file: writing the
    // one would replace the other.
    static bool sameFile(const std::string& first, const std::string& second);
    // True when a descriptor of this process other than `except` is open for reading on `file`.
    static bool isHeldForReading(const struct stat& file, int except);

  private:
    void openReplacement(const std::string& target, const struct stat* existing);
    void openThroughDescriptor(int descriptor);
    void openDirectly(int descriptor);
    void removeTemporary();

    std::string targetPath;     // the file finally written, symbolic links followed
    std::string temporaryPath;  // written instead until commit(); empty if writing directly
    std::FILE* file = nullptr;
    int error = 0;
    bool readByThisProgram = false;
    std::unique_ptr<SignalCleanup> cleanup;  // removes the temporary file on a signal
};
