/*
 * Wraps C streams so that named files, the standard streams and temporary files are read, written
 * and closed the same way. Who closes a stream depends on its origin: owned streams are closed
 * here, a named output belongs to its SafeOutputFile, and the standard streams are left open.
 * Writers must end with close, which reports late write errors and puts a named output in place.
 */
#include "io/FileStream.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads errno, so it must be called before anything else can change it.
std::runtime_error streamError(const std::string& what, const std::string& path) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Writing into a file that is being read would destroy the input.
std::runtime_error alsoAnInput(const std::string& path) {
    return std::runtime_error("will not write " + path +
                              ": it is also an input (name the input's file as the output to "
                              "update it in place)");
}

}  // namespace

FileStream::FileStream(std::FILE* stream, std::string name, bool owned)
    : stream(stream), name(std::move(name)), owned(owned) {}

// The stream pointer is taken before output is moved from, because stream is declared first. It is
// marked as not owned, since the SafeOutputFile closes it.
FileStream::FileStream(std::unique_ptr<SafeOutputFile> output, std::string name)
    : stream(output->stream()), name(std::move(name)), owned(false), output(std::move(output)) {}

// The source loses its stream, so its destructor closes nothing even though its owned flag stays
// set.
FileStream::FileStream(FileStream&& other) noexcept
    : stream(std::exchange(other.stream, nullptr)),
      name(std::move(other.name)),
      owned(other.owned),
      output(std::move(other.output)) {}

FileStream::~FileStream() {
    if (owned && stream != nullptr) {
        std::fclose(stream);
    }
}

FileStream FileStream::openForReading(const std::string& path) {
    if (path == "-") {
        return FileStream(stdin, "standard input", false);
    }
    std::FILE* opened = std::fopen(path.c_str(), "rb");
    if (opened == nullptr) {
        throw streamError("cannot open", path);
    }
    return FileStream(opened, path, true);
}

FileStream FileStream::openForWriting(const std::string& path) {
    if (path == "-") {
        struct stat status = {};
        // Only a regular file can be overwritten while it is being read, so pipes and terminals
        // pass.
        if (fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode) &&
            SafeOutputFile::isHeldForReading(status, STDOUT_FILENO)) {
            throw alsoAnInput("standard output");
        }
        return FileStream(stdout, "standard output", false);
    }
    auto output = std::make_unique<SafeOutputFile>(path);
    if (output->isReadByThisProgram()) {
        throw alsoAnInput(path);
    }
    if (!output->isOpen()) {
        // Restores the error saved when opening failed, for streamError to describe.
        errno = output->openError();
        throw streamError("cannot create", path);
    }
    return FileStream(std::move(output), path);
}

FileStream FileStream::openBinaryForWriting(const std::string& path, const std::string& what) {
    FileStream file = openForWriting(path);
    if (isatty(fileno(file.get())) == 1) {
        // Throwing destroys file without close, so nothing is put in place.
        throw std::runtime_error(file.path() + " is a terminal: redirect it to a file or a pipe, " +
                                 "or name a file, to write " + what);
    }
    return file;
}

FileStream FileStream::temporary() {
    std::FILE* temporary = std::tmpfile();
    if (temporary == nullptr) {
        throw streamError("cannot create", "a temporary file");
    }
    return FileStream(temporary, "a temporary file", true);
}

FileStream FileStream::spoolToTemporary(FileStream& source) {
    FileStream copy = temporary();
    // Takes the source's name so that later errors mention the real input rather than a temporary
    // file.
    copy.name = source.path();
    source.copyTo(copy);
    copy.rewind();
    return copy;
}

void FileStream::copyTo(FileStream& destination) {
    std::array<char, 65536> buffer;
    size_t count;
    // fread returns 0 both at the end and on an error; the ferror check after the loop tells them
    // apart.
    while ((count = std::fread(buffer.data(), 1, buffer.size(), stream)) > 0) {
        if (std::fwrite(buffer.data(), 1, count, destination.get()) != count) {
            throw streamError("cannot write", destination.path());
        }
    }
    if (std::ferror(stream)) {
        throw streamError("cannot read", name);
    }
}

bool FileStream::isSeekable() const {
    struct stat status;
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

void FileStream::rewind() {
    // Unlike std::rewind, fseek reports failure.
    if (std::fseek(stream, 0, SEEK_SET) != 0) {
        throw streamError("cannot rewind", name);
    }
}

void FileStream::close() {
    if (output) {
        bool committed = output->commit();
        // The stream went with the commit, so the pointer must not be used again.
        stream = nullptr;
        if (!committed) {
            throw streamError("cannot write", name);
        }
        return;
    }
    // ferror catches writes that failed earlier, and fflush those still buffered.
    bool failed = std::ferror(stream) != 0 || std::fflush(stream) != 0;
    if (owned) {
        // fclose stands first in the expression so that it runs even when failed is already true.
        failed = std::fclose(std::exchange(stream, nullptr)) != 0 || failed;
    }
    if (failed) {
        throw streamError("cannot write", name);
    }
}
