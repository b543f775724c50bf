#pragma once

#include <cstdio>
#include <string>

// An open C stream that closes itself. The path "-" stands for standard input or output, which
// are never closed. Errors are reported as std::runtime_error naming the path.
class FileStream {
  public:
    static FileStream openForReading(const std::string& path);  // "-" for standard input
    static FileStream openForWriting(const std::string& path);  // "-" for standard output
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
    // Flushes and closes, throwing if any write failed; the destructor only closes quietly.
    void close();

  private:
    FileStream(std::FILE* stream, std::string name, bool owned);

    std::FILE* stream;
    std::string name;
    bool owned;
};
