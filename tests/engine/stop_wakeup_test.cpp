// A stop request as a descriptor a receiver's poll() waits on.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <stop_token>

#include "engine/press_receiver.h"
#include "engine/stop_wakeup.h"

namespace brelo::testing {
namespace {

using namespace std::chrono_literals;

bool readable(const StopWakeup &wake)
{
    pollfd watched{wake.descriptor(), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

TEST(StopWakeup, IsReadableOnceStopIsAskedAndNotBefore)
{
    std::stop_source source;
    const StopWakeup wake(source.get_token());
    ASSERT_GE(wake.descriptor(), 0);
    EXPECT_FALSE(readable(wake));
    source.request_stop();
    EXPECT_TRUE(readable(wake));

    // A stop asked before the wait began is heard all the same.
    const StopWakeup late(source.get_token());
    EXPECT_TRUE(readable(late));
}

TEST(StopWakeup, WaitsAsLongAsAskedOrWithoutLimit)
{
    std::stop_source source;
    const StopWakeup wake(source.get_token());
    EXPECT_FALSE(wake.timeout(std::nullopt).has_value());
    const std::optional<timespec> inAWhile = wake.timeout(2'500'000us);
    ASSERT_TRUE(inAWhile.has_value());
    EXPECT_EQ(inAWhile->tv_sec, 2);
    EXPECT_EQ(inAWhile->tv_nsec, 500'000'000);
    EXPECT_EQ(wake.timeout(-5us)->tv_nsec, 0); // already due
}

// Out of descriptors, a wait looks at the token itself, often enough to honour
// a stop within the receivers' stop latency.
TEST(StopWakeup, WithoutADescriptorWaitsNoLongerThanTheStopLatency)
{
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    std::stop_source source;
    const StopWakeup wake(source.get_token());
    ::setrlimit(RLIMIT_NOFILE, &before);

    EXPECT_EQ(wake.descriptor(), -1);
    const std::optional<timespec> unlimited = wake.timeout(std::nullopt);
    ASSERT_TRUE(unlimited.has_value());
    EXPECT_EQ(unlimited->tv_sec, 0);
    EXPECT_EQ(unlimited->tv_nsec, std::chrono::nanoseconds(kReceiverStopLatency).count());
    const std::optional<timespec> capped = wake.timeout(5s);
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(capped->tv_nsec, std::chrono::nanoseconds(kReceiverStopLatency).count());
    EXPECT_EQ(wake.timeout(3ms)->tv_nsec, 3'000'000); // a shorter wait stays as it is
    source.request_stop();                            // no descriptor to write to: nothing happens
}

} // namespace
} // namespace brelo::testing
