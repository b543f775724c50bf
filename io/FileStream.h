#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "common/SafeOutputFile.h"

// An open C stream that closes itself. The path "-" stands for standard input or output, which
// are never closed. Errors are reported as std::runtime_error naming the path.
//
// A file opened for writing by name is a SafeOutputFile: a regular file is written beside its
// target and takes its place only in close(), so that a failure, an exception that skips
// close() or an ending signal leaves the old file (or none) behind, never a partial one. An
// output that would be written directly into a file the program is reading (standard output
// or a descriptor's name such as /dev/fd/7 on the input) is refused; naming the input's file
// itself updates it in place.
class FileStream {
  public:
    static FileStream openForReading(const std::string& path);  // "-" for standard input
    static FileStream openForWriting(const std::string& path);  // "-" for standard output
    // As openForWriting, but refuses a terminal, which binary data would garble; `what` names
    // the data for the message ("a PNG picture").
    static FileStream openBinaryForWriting(const std::string& path, const std::string& what);
    // An anonymous file, open for reading and writing, removed when closed.
    static FileStream temporary();
    // Copies the whole of `source` into a temporary file and returns it rewound, so that a pipe
    // can be read more than once.
    static FileStream spoolToTemporary(FileStream& source);

    FileStream(FileStream&& other) noexcept;
    FileStream& operator=(FileStream&&) = delete;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream();

    std::FILE* get() const { return stream; }
    const std::string& path() const { return name; }
    // True when the stream can be rewound: a regular file, not a pipe or terminal.
    bool isSeekable() const;
    void rewind();
    // Copies everything from the current position to the end into `destination`.
    void copyTo(FileStream& destination);
    // Flushes and closes, throwing if any write failed; a file written by name then takes the
    // place of its target. The destructor only closes quietly, leaving the target as it was.
    void close();

  private:
    FileStream(std::FILE* stream, std::string name, bool owned);
    FileStream(std::unique_ptr<SafeOutputFile> output, std::string name);

    std::FILE* stream;
    std::string name;
    bool owned;
    std::unique_ptr<SafeOutputFile> output;  // owns stream when writing to a named file
};
