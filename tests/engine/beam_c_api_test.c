/* Uses the shared library the way a C program would: through <brelo/beam.h>
 * only, with the simulated device. Exits 0 when everything holds. */
#include <brelo/beam.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

/* Counts a failure and carries on, so that main still reaches its clean-up. */
static void check(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void)
{
    char folder[] = "/tmp/brelo-c-api-XXXXXX";
    /* Exit code 2 means that no folder could be made; 1 is kept for failed checks. */
    if (mkdtemp(folder) == NULL) {
        return 2;
    }
    char setting[64];
    snprintf(setting, sizeof setting, "sim:%s", folder);
    setenv("BRELO_PORT", setting, 1);
    setenv("BRELO_RX_TIMEOUT", "0.05", 1);

    check(IRSetPort(3) == 0, "IRSetPort(3) is refused");
    check(IRSetPort(2) == 2, "IRSetPort(2) is accepted");

    const uint8_t data[] = {0xA0};
    check(TxBeam(data, 1) == 1, "TxBeam plays");
    check(strcmp(BreloLastError(), "") == 0, "no error after playing");

    check(TxBeamTimed(data, 1, -1.0, 0.0) == 0 && strlen(BreloLastError()) > 0,
          "TxBeamTimed refuses a negative period");

    uint8_t recorded[4];
    /* Goes in as the buffer's size and comes back as the number of bytes stored. */
    uint32_t length = sizeof recorded;
    check(RxBeam(recorded, &length) == 1 && length == 0, "RxBeam times out with nothing stored");
    check(BreloLastSamplePeriod() == 0.0 && BreloLastCarrier() == 0.0, "no period or carrier without a recording");

    char log[96];
    snprintf(log, sizeof log, "%s/lpt2.data", folder);
    FILE *in = fopen(log, "rb");
    /* Larger than the 11 bytes expected, so that extra writes show up in count. */
    uint8_t written[16];
    size_t count = in ? fread(written, 1, sizeof written, in) : 0;
    /* 0xA0 gives the first nine bytes, its bits from the top and a closing 0; RxBeam adds 2 and 0.
       The refused TxBeamTimed leaves nothing. */
    const uint8_t expected[] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0};
    check(count == sizeof expected && memcmp(written, expected, count) == 0, "the second port's writes are logged");
    if (in) {
        fclose(in);
    }
    remove(log);

    /* A released hold of a single frame sends it once. */
    check(IRSetPort(1) == 1, "IRSetPort(1) is accepted");
    /* Neither call should leave 99, so both have to store a count. */
    uint32_t frames = 99;
    /* Comes first because this single thread could not call it during the hold. */
    TxBeamRelease();
    check(TxBeamHold(data, 1, 0.0, 0.0, &frames) == 1 && frames == 1, "TxBeamHold sends a single frame once");
    check(TxBeamHold(NULL, 1, 0.0, 0.0, &frames) == 0 && frames == 0 && strlen(BreloLastError()) > 0,
          "TxBeamHold refuses missing data");
    snprintf(log, sizeof log, "%s/lpt1.data", folder);
    remove(log);
    /* A directory must be empty to be removed, so both logs go before it. */
    remove(folder);
    return failures == 0 ? 0 : 1;
}
