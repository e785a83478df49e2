/*
 * Checks writeAll and readFull on real descriptors: a megabyte has to cross a pipe complete, and a
 * failed call has to leave its cause in errno.
 */
#include "brelo/formats/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace brelo::formats;

// A pipe takes and gives far less than this at once, so both loops must carry
// on after short transfers.
constexpr std::size_t kMoreThanAPipeHoldsBytes = 1 << 20;

TEST(FileIo, WholeTransfersThroughAPipeDespiteShortReadsAndWrites)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string sent(kMoreThanAPipeHoldsBytes, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7);
    bool written = false;
    // Writes from a second thread, because a full pipe blocks the writer until someone reads.
    // Closing the write end afterwards is what lets readFull see the end of the data.
    std::thread writer([&] {
        written = writeAll(fds[1], sent.data(), sent.size());
        ::close(fds[1]);
    });
    // Ten bytes more than were sent, so readFull must stop at the end of the data and not at a
    // full buffer.
    std::string received(sent.size() + 10, '\0');
    const long long got = readFull(fds[0], received.data(), received.size());
    writer.join();
    ::close(fds[0]);
    EXPECT_TRUE(written);
    ASSERT_EQ(got, static_cast<long long>(sent.size())) << "stops at the end of the data";
    received.resize(sent.size());
    EXPECT_EQ(received, sent);
}

TEST(FileIo, FailuresKeepTheirErrno)
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char byte = 0;
    EXPECT_FALSE(writeAll(fd, &byte, 1));
    EXPECT_EQ(errno, EBADF);
    ::close(fd);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    // Where /dev/full cannot be opened, this part is left out.
    if (full >= 0) {
        EXPECT_FALSE(writeAll(full, &byte, 1));
        EXPECT_EQ(errno, ENOSPC);
        ::close(full);
    }
    EXPECT_EQ(readFull(-1, &byte, 1), -1);
    EXPECT_EQ(errno, EBADF);
}

} // namespace
