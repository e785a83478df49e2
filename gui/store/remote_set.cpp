#include "store/remote_set.h"

int ButtonRecord(int remoteSlot, int buttonSlot)
{
    if (remoteSlot < 1 || remoteSlot > RemoteSet::kRemotes || buttonSlot < 1
        || buttonSlot > RemoteSet::kButtons)
        return 0;
    // Buttons 11 and 12 came later than the first ten, so they sit after all
    // three remotes' blocks of ten, two records per remote.
    if (buttonSlot <= 10)
        return 10 * remoteSlot + buttonSlot - 1;
    return 38 + 2 * remoteSlot + (buttonSlot - 11);
}
