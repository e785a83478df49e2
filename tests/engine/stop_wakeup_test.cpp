// A stop request as a descriptor a receiver's poll() waits on.

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <stop_token>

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

} // namespace
} // namespace brelo::testing
