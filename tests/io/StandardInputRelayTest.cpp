#include "io/StandardInputRelay.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "io/InputSource.h"

namespace {

// Standard input reads `bytes` from a pipe, then ends, for as long as this object lives.
class StandardInputFrom {
  public:
    explicit StandardInputFrom(const std::string& bytes) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        // Large enough to take the bytes at once, so that no writer has to wait for a reader.
        EXPECT_GE(fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(bytes.size()));
        EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(ends[1]);
        saved = dup(STDIN_FILENO);
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
        std::clearerr(stdin);
    }
    ~StandardInputFrom() {
        dup2(saved, STDIN_FILENO);
        close(saved);
        std::clearerr(stdin);
    }
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;

  private:
    int saved = -1;
};

long threadsRunning() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::distance(begin(tasks), end(tasks));
}

}  // namespace

// Audio on standard input that the sound-file library refuses, followed by more than a pipe
// holds: the copier must notice that its reader has gone and end before the error leaves.
TEST(StandardInputRelay, LeavesNoThreadBehindWhenTheAudioIsRefused) {
    const std::string refused =
        std::string("RIFF\x10\x00\x00\x00junk", 12) + std::string(200000, 'x');
    StandardInputFrom input(refused);
    const long before = threadsRunning();
    EXPECT_THROW(InputSource("-", std::nullopt), std::runtime_error);
    EXPECT_EQ(threadsRunning(), before);
}
