/*
 * Checks that output to a regular file goes to a hidden temporary beside it and takes its place
 * only on commit(), so that a failure, a discard or an ending signal leaves the old content and no
 * stray file. Devices and named open descriptors are written directly instead, which
 * replacesTarget() tells apart. The tests open, write through stream() with put(), then commit or
 * abandon, and look at what is left. Cases that would upset the test process, such as signals and
 * size limits, run in a forked child through inChild().
 */
#include "common/SafeOutputFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

bool put(SafeOutputFile& file, const std::string& text) {
    // A true result says only that stdio took the bytes; a failure of the device or disk may first
    // show in commit().
    return std::fwrite(text.data(), 1, text.size(), file.stream()) == text.size();
}

// Runs `write` in a child process on a SafeOutputFile for `path`; returns the raw wait status.
template <class Write>
int inChild(const fs::path& path, Write write) {
    pid_t child = fork();
    if (child == 0) {
        SafeOutputFile file(path.string());
        // _exit runs no destructors, so a temporary left by an uncommitted write is not removed by
        // ~SafeOutputFile here. It also keeps the child from running googletest's exit work. 126
        // marks a file that did not open.
        _exit(file.isOpen() ? write(file) : 126);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(SafeOutputFile, ReplacesARegularFileOnlyOnCommitKeepingItsMode) {
    TempDir dir;
    dir.write("out.txt", "old\n");
    fs::permissions(dir / "out.txt", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read);
    SafeOutputFile file((dir / "out.txt").string());
    ASSERT_TRUE(file.isOpen());
    EXPECT_TRUE(file.replacesTarget());
    ASSERT_TRUE(put(file, "new\n"));
    // Without the flush the bytes could still sit in the stdio buffer, and finding the old content
    // would prove nothing.
    std::fflush(file.stream());
    EXPECT_EQ(readFile(dir / "out.txt"), "old\n");
    std::vector<std::string> during = entriesOf(dir.path());
    ASSERT_EQ(during.size(), 2u);
    EXPECT_TRUE(during[0].starts_with(".out.txt.")) << during[0];

    EXPECT_TRUE(file.commit());
    EXPECT_EQ(readFile(dir / "out.txt"), "new\n");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(fs::status(dir / "out.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST(SafeOutputFile, LeavesTheOldFileOrNoneWithoutACommit) {
    TempDir dir;
    dir.write("old.txt", "old\n");
    for (const char* name : {"old.txt", "new.txt"}) {
        SCOPED_TRACE(name);
        // Destroyed uncommitted at the end of each pass: old.txt must keep its content and new.txt
        // must not appear.
        SafeOutputFile file((dir / name).string());
        ASSERT_TRUE(file.isOpen());
        ASSERT_TRUE(put(file, "partial"));
    }
    {
        SafeOutputFile discarded((dir / "old.txt").string());
        put(discarded, "partial");
        discarded.discard();
        EXPECT_FALSE(discarded.commit());
    }
    EXPECT_EQ(readFile(dir / "old.txt"), "old\n");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"old.txt"});
}

TEST(SafeOutputFile, GivesANewFileTheModeLessTheUmask) {
    TempDir dir;
    mode_t previous = umask(027);
    SafeOutputFile file((dir / "new.txt").string());
    // Restored before commit(), so the umask at opening is the one that counts: 0666 less 027 is
    // 0640. It applies to the whole process and must not outlast this test.
    umask(previous);
    ASSERT_TRUE(file.isOpen());
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(fs::status(dir / "new.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(SafeOutputFile, UpdatesTheFileAtTheEndOfSymbolicLinks) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    dir.write("sub/target.txt", "old\n");
    // A relative link counts from its own directory.
    fs::create_symlink("target.txt", dir / "sub" / "inner");
    fs::create_symlink("sub/inner", dir / "outer");
    fs::create_symlink("sub/created.txt", dir / "dangling");
    // outer leads through sub/inner to sub/target.txt; dangling names a file that does not exist
    // yet and is created in sub.
    for (const char* link : {"outer", "dangling"}) {
        SCOPED_TRACE(link);
        SafeOutputFile file((dir / link).string());
        ASSERT_TRUE(file.isOpen());
        ASSERT_TRUE(put(file, std::string("through ") + link));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(readFile(dir / "sub" / "target.txt"), "through outer");
    EXPECT_EQ(readFile(dir / "sub" / "created.txt"), "through dangling");
    // Renaming a temporary onto the link itself would have turned it into a regular file.
    EXPECT_TRUE(fs::is_symlink(dir / "outer"));
    EXPECT_TRUE(fs::is_symlink(dir / "sub" / "inner"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(entriesOf(dir / "sub"),
              (std::vector<std::string>{"created.txt", "inner", "target.txt"}));
}

// A name of an open descriptor is written through it, where it stands (so `>>` appends), as
// /dev/stdout is for a program whose output goes to a file; never truncated, never written while
// the program reads the same file.
TEST(SafeOutputFile, WritesANamedOpenDescriptorThroughIt) {
    struct DescriptorCase {
        const char* name;
        int flags;               // of the descriptor named
        bool alsoReadElsewhere;  // the file is open for reading on another descriptor too
        int error;               // 0: written
        const char* content;     // of the file afterwards
    };
    // Without O_APPEND the descriptor stands at offset 0, so the four new bytes cover the four old
    // ones. One read-write descriptor does not count as the program reading the file; a second one
    // open for reading does, and gives EBUSY.
    const DescriptorCase cases[] = {
        {"/dev/fd/", O_WRONLY | O_APPEND, false, 0, "old\nnew\n"},
        {"/proc/self/fd/", O_WRONLY | O_APPEND, false, 0, "old\nnew\n"},
        {"/dev/fd/", O_RDWR, false, 0, "new\n"},
        {"/proc/self/fd/", O_RDONLY, false, EBADF, "old\n"},
        {"/dev/fd/", O_RDWR, true, EBUSY, "old\n"},
        {"/dev/fd/", O_WRONLY | O_APPEND, true, EBUSY, "old\n"},
    };
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
        TempDir dir;
        dir.write("open.txt", "old\n");
        int descriptor = open((dir / "open.txt").c_str(), c.flags);
        int reader = c.alsoReadElsewhere ? open((dir / "open.txt").c_str(), O_RDONLY) : -1;
        ASSERT_GE(descriptor, 0);
        {
            // The inner block ends the object before the test closes the descriptor, which it
            // opened itself.
            SafeOutputFile file(c.name + std::to_string(descriptor));
            EXPECT_EQ(file.isOpen(), c.error == 0);
            EXPECT_EQ(file.openError(), c.error);
            EXPECT_EQ(file.isReadByThisProgram(), c.error == EBUSY);
            if (file.isOpen()) {
                EXPECT_FALSE(file.replacesTarget());
                ASSERT_TRUE(put(file, "new\n"));
                EXPECT_TRUE(file.commit());
            }
        }
        close(descriptor);
        if (reader >= 0) {
            close(reader);
        }
        EXPECT_EQ(readFile(dir / "open.txt"), c.content);
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"open.txt"});
    }
}

TEST(SafeOutputFile, WritesDevicesDirectly) {
    SafeOutputFile null("/dev/null");
    ASSERT_TRUE(null.isOpen());
    EXPECT_FALSE(null.replacesTarget());
    EXPECT_TRUE(put(null, "gone"));
    EXPECT_TRUE(null.commit());
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    SafeOutputFile full("/dev/full");
    ASSERT_TRUE(full.isOpen());
    // The result is ignored: these few bytes may wait in the buffer, so the failure is due from
    // commit(), which must leave ENOSPC in errno.
    put(full, "no room");
    EXPECT_FALSE(full.commit());
    EXPECT_EQ(errno, ENOSPC);
}

TEST(SafeOutputFile, FailsToOpenAsFopenWould) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    struct OpenCase {
        std::string path;
        int error;
    };
    for (const OpenCase& c :
         {OpenCase{(dir / "folder").string(), EISDIR},
          OpenCase{(dir / "missing" / "out.txt").string(), ENOENT}, OpenCase{"", ENOENT}}) {
        SCOPED_TRACE(c.path);
        SafeOutputFile file(c.path);
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.openError(), c.error);
    }
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"folder"});
}

TEST(SafeOutputFile, AFailedWriteLeavesTheOldFile) {
    TempDir dir;
    dir.write("out.txt", "old\n");
    int status = inChild(dir / "out.txt", [](SafeOutputFile& file) {
        // The default action of SIGXFSZ would kill the child; with it ignored, the write past the
        // limit fails with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        // 10000 bytes cannot fit under 4096. The hard limit is lowered too, which an unprivileged
        // process cannot undo, so this belongs in a child.
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        put(file, std::string(10000, 'x'));
        return file.commit() ? 0 : errno;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EFBIG);
    EXPECT_EQ(readFile(dir / "out.txt"), "old\n");
    // As the child leaves by _exit, commit() itself must have removed the temporary.
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(SafeOutputFile, AnEndingSignalRemovesTheTemporaryFile) {
    TempDir dir;
    dir.write("out.txt", "old\n");
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        int status = inChild(dir / "out.txt", [signal](SafeOutputFile& file) {
            put(file, "partial");
            std::fflush(file.stream());
            raise(signal);
            // Reached only if the signal did not end the process; WIFSIGNALED then fails.
            return 0;
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        // The child must still die of the signal it was sent, so cleaning up must not turn it into
        // a normal exit.
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(readFile(dir / "out.txt"), "old\n");
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"out.txt"});
    }
}

}  // namespace
