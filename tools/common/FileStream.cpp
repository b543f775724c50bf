/*
 * Pairs a C stream with a name for error messages and a flag that says whether it may be closed.
 * Once an owned stream is closed, or any stream is moved from, its pointer is null and it must not
 * be used again. Writers need to call close(), since the destructor drops errors.
 */
#include "tools/common/FileStream.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>

namespace {

std::runtime_error streamError(const std::string& what, const std::string& path) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

FileStream::FileStream(std::FILE* stream, std::string name, bool owned)
    : stream(stream), name(std::move(name)), owned(owned) {}

// Nulling the source's pointer is what prevents a second fclose; its owned flag stays set.
FileStream::FileStream(FileStream&& other) noexcept
    : stream(std::exchange(other.stream, nullptr)),
      name(std::move(other.name)),
      owned(other.owned) {}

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
        return FileStream(stdout, "standard output", false);
    }
    std::FILE* opened = std::fopen(path.c_str(), "wb");
    if (opened == nullptr) {
        throw streamError("cannot create", path);
    }
    return FileStream(opened, path, true);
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
    // Later errors then name the original input, not the temporary file.
    copy.name = source.path();
    source.copyTo(copy);
    copy.rewind();
    return copy;
}

void FileStream::copyTo(FileStream& destination) {
    std::array<char, 65536> buffer;
    size_t count;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), stream)) > 0) {
        if (std::fwrite(buffer.data(), 1, count, destination.get()) != count) {
            throw streamError("cannot write", destination.path());
        }
    }
    // fread returns 0 both at the end and on failure; only the error flag tells them apart.
    if (std::ferror(stream)) {
        throw streamError("cannot read", name);
    }
}

bool FileStream::isSeekable() const {
    struct stat status;
    // Standard input redirected from a regular file also passes.
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

void FileStream::rewind() {
    if (std::fseek(stream, 0, SEEK_SET) != 0) {
        throw streamError("cannot rewind", name);
    }
}

void FileStream::close() {
    // The error flag catches earlier failed writes, the flush those still buffered.
    bool failed = std::ferror(stream) != 0 || std::fflush(stream) != 0;
    if (owned) {
        // fclose stands first so that it runs even after a failure.
        failed = std::fclose(std::exchange(stream, nullptr)) != 0 || failed;
    }
    if (failed) {
        throw streamError("cannot write", name);
    }
}
