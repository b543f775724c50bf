/*
 * Feeds standard input into a pipe from a thread of its own. The constructor makes the pipe and
 * starts the copier, which closes the writing end when it stops, so that the pipe's reader sees
 * the end. The future then tells the destructor whether the thread can be joined.
 */
#include "io/StandardInputRelay.h"

#include <pthread.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

void copyUntilEndOrFailedWrite(int out) {
    std::array<char, 65536> buffer{};
    // Read through stdio, since bytes already taken from standard input may sit in its buffer.
    while (std::size_t count = std::fread(buffer.data(), 1, buffer.size(), stdin)) {
        for (std::size_t done = 0; done < count;) {
            const ssize_t written = write(out, buffer.data() + done, count - done);
            if (written < 0 && errno != EINTR) {
                return;
            }
            // A write may take only part of the bytes; an interrupted one took none and is tried
            // again.
            done += written < 0 ? 0 : static_cast<std::size_t>(written);
        }
    }
}

}  // namespace

StandardInputRelay::StandardInputRelay() {
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) {
        throw std::runtime_error(std::string("cannot read standard input: ") +
                                 std::strerror(errno));
    }
    reading = ends[0];
    sigset_t all;
    sigset_t previous;
    // A new thread inherits the signal mask, so signals are blocked just around its start. With
    // SIGPIPE blocked, a write to a pipe without readers returns an error instead of ending the
    // process.
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::promise<void> finished;
    copied = finished.get_future();
    copier = std::thread(copyStandardInput, ends[1], std::move(finished));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

StandardInputRelay::~StandardInputRelay() {
    // With no reader left, a copier blocked on a full pipe fails at once, one waiting on
    // standard input at its next bytes or its end.
    releaseReadEnd();
    constexpr std::chrono::milliseconds patience{500};
    if (copied.wait_for(patience) == std::future_status::ready) {
        copier.join();
    } else {
        // The copier uses its own arguments and stdin, not this object, so it can outlive the
        // relay.
        copier.detach();
    }
}

void StandardInputRelay::releaseReadEnd() {
    if (reading >= 0) {
        close(reading);
        reading = -1;
    }
}

void StandardInputRelay::copyStandardInput(int out, std::promise<void> finished) {
    copyUntilEndOrFailedWrite(out);
    close(out);
    finished.set_value();
}
