/*
 * Brelo signal engine: play and record one-bit IR samples on a PC parallel
 * port through the Brelo device (receiver on status bit 4, emitter on data
 * bit 0, record line on data bit 1).
 *
 * Samples are packed 8 per byte, the earliest in bit 7, 1 = IR present; this
 * is also the layout of a signal file (.blc). A sample lasts one pass of the
 * engine's sampling loop: about one port access, typically 1-2 microseconds.
 *
 * The engine keeps one 50000-byte sample buffer and one port selector for the
 * whole process. Calls must not overlap (not reentrant, not thread-safe).
 *
 * While TxBeam or RxBeam runs, on the calling thread:
 *   - every blockable signal is blocked, and the mask is restored afterwards;
 *   - for the whole process, signals whose action is still the default one
 *     that ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
 *     SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGIO,
 *     SIGSTKFLT, SIGPWR and the real-time signals) get a temporary handler,
 *     whichever thread they reach; the default action comes back at the end
 *     and what arrived is sent to the process again, so it ends only once
 *     the emitter is off and the port is closed. Meanwhile a system call of
 *     another thread that such a signal interrupts is restarted where the
 *     kernel allows it, else it fails with EINTR. A handler or SIG_IGN the
 *     program set itself stays and runs at once on another thread; faults
 *     (SIGSEGV, SIGBUS, SIGFPE, SIGILL) and abort() end the process at once;
 *   - with the ppdev and direct drivers, where the process is allowed: the
 *     thread runs under SCHED_FIFO pinned to its CPU, and the process's
 *     memory is locked (mlockall) if it held no locked memory before, then
 *     unlocked; a process that locks memory itself keeps its own locks and
 *     gets none added. Scheduling and affinity are restored afterwards.
 *
 * Which driver is used comes from the environment:
 *   BRELO_PORT=ppdev             /dev/parportN through the ppdev driver
 *   BRELO_PORT=direct            in/out instructions at 0x378 / 0x278 (x86)
 *   BRELO_PORT=lirc              the first kernel IR device (/dev/lircN) that
 *                                can send (TxBeam) or receive (RxBeam)
 *   BRELO_PORT=lirc:/dev/lircN   that kernel IR device
 *   BRELO_PORT=sim:DIR           a simulated device kept in folder DIR
 *   BRELO_PORT unset             ppdev where the machine has a parallel port,
 *                                else lirc
 * A kernel IR device has no port numbers (IRSetPort does not apply); it sends
 * and receives pulse and space durations, which the engine converts from and
 * to samples. It records every 10 microseconds, or at the device's resolution
 * where that is coarser (at most 100 microseconds); BreloLastSamplePeriod
 * tells which.
 *
 * BRELO_RX_TIMEOUT (seconds, default 20) limits how long RxBeam waits for
 * the first IR burst; BRELO_RX_SAMPLES (default 400000, a multiple of 8) is
 * how many samples it takes. BRELO_SIM_ACCESS_NS makes each register access
 * of the simulated device take that many nanoseconds (default 0, as fast as
 * it goes); BRELO_SIM_READ_NS and BRELO_SIM_WRITE_NS set reads and writes
 * apart.
 */
#ifndef BRELO_BEAM_H
#define BRELO_BEAM_H

#include <stdint.h>

#if defined(_WIN32)
#define BRELO_BEAM_API __declspec(dllexport)
#else
#define BRELO_BEAM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Number of bytes the sample buffer holds (8 samples each). */
#define BRELO_SAMPLE_BUFFER_BYTES 50000u

/*
 * Plays `length` bytes from `data` (read only, not kept; may point into any
 * memory, the copy into the sample buffer is overlap-safe). Lengths above
 * 50000 play the first 50000 bytes. The emitter is always off afterwards.
 * Returns 1 when played, 0 when the port could not be used or when `data`
 * is NULL and `length` is not 0 (nothing is played then); BreloLastError
 * says why. TxBeam(NULL, 0) switches the emitter off and returns 1.
 * Signals (SIGINT, SIGTERM ...) arriving meanwhile are handled after the
 * emitter has been switched off (see above).
 */
BRELO_BEAM_API int32_t TxBeam(const uint8_t *data, uint32_t length);

/*
 * Plays like TxBeam a signal recorded every `samplePeriodUs` microseconds,
 * at that speed whatever the port's own: a parallel port whose accesses take
 * longer or shorter (by more than 0.25 %) is paced by a monotonic clock, and
 * a kernel IR device gets durations of the right length. `carrierHz` is the
 * carrier the receiver measured, for kernel IR devices (else the protocol's
 * usual carrier is used, else 38000 Hz). 0 means unknown for either: the
 * samples then play one per port access, as with TxBeam.
 * Returns 1 when played, 0 when not (see BreloLastError).
 */
BRELO_BEAM_API int32_t TxBeamTimed(const uint8_t *data, uint32_t length, double samplePeriodUs, double carrierHz);

/*
 * Plays a recording as a button held down on its remote: the lead (the first
 * frame, or the frames its protocol sends before it repeats), then the
 * recording's own repeat unit (NEC's short repeat code; the whole frame again
 * for SIRC, RC5, RC6, Samsung and codes whose last frames repeat) every frame
 * period, measured start to start in the recording, on the monotonic clock and
 * never early, until TxBeamRelease or SIGINT, SIGTERM, SIGHUP or SIGQUIT. The
 * frame that is playing then finishes (a frame is never cut) and the emitter
 * goes off. A release that comes before the lead has played still lets the
 * lead and the protocol's shortest press (SIRC: three frames) play. A
 * recording without a repeat unit (a single frame, a long code, noise) plays
 * its lead once. A hold ends by itself after 600 repeat units or 120 seconds,
 * whichever comes first. Arguments and ports as TxBeamTimed; the lead and
 * the units play sample for sample or paced as it plays them, and on a kernel
 * IR device as durations with the carrier set once. The stop signals that
 * still have their default action are noted by the engine's handler the
 * moment they arrive, on the calling thread too (a microsecond, even inside a
 * frame), and are sent again after the emitter is off, as with TxBeam.
 * `*frames` (when `frames` is not NULL) is set to the frames played, lead
 * included. Returns 1 when the hold ended by a release or a stop signal, 2
 * when it ended by itself at its limit, 0 when nothing was played (see
 * BreloLastError).
 */
BRELO_BEAM_API int32_t TxBeamHold(const uint8_t *data, uint32_t length, double samplePeriodUs, double carrierHz,
                                  uint32_t *frames);

/*
 * Releases the button TxBeamHold holds; callable from any thread and from a
 * signal handler (it only sets a flag). The hold notices it in the gap after
 * the frame it is in. A release made while no hold plays ends the next hold
 * right after its lead (and shortest press).
 */
BRELO_BEAM_API void TxBeamRelease(void);

/*
 * Records one signal: waits until the receiver sees no IR, then until the
 * first IR burst, then takes 400000 samples (a kernel IR device: until the
 * signal has been silent for a quarter of a second). `*length` is the capacity of
 * `data` in bytes on entry (owned by the caller) and the number of bytes
 * stored on return: the recording up to its last IR sample, at most the
 * capacity and at most 50000.
 * Returns 1 when the port was usable; `*length` is then 0 when nothing was
 * received, when the waits ran out of time (BRELO_RX_TIMEOUT) or when SIGINT,
 * SIGTERM, SIGHUP or SIGQUIT arrived during the waits (the signal is handled
 * once RxBeam is done with the port). Returns 0, with `*length` set to 0,
 * when the port could not be used or when `data` is NULL and `*length` is
 * not 0 (the port is not touched then); returns 0 when `length` is NULL.
 * BreloLastError says why. RxBeam(NULL, &n) with n = 0 records and stores
 * nothing, as any capacity of 0 does.
 */
BRELO_BEAM_API int32_t RxBeam(uint8_t *data, uint32_t *length);

/*
 * Chooses the port for later calls: 1 = first parallel port (0x378),
 * 2 = second (0x278). Returns the port when accepted, 0 when refused
 * (the choice then stays as it was). Port 1 is used until this is called.
 */
BRELO_BEAM_API int16_t IRSetPort(int32_t port);

/*
 * The sample period in microseconds of the last RxBeam's recording, and the
 * carrier in Hz its receiver measured; 0 when there was no recording, or for
 * the carrier when the receiver measures none.
 */
BRELO_BEAM_API double BreloLastSamplePeriod(void);
BRELO_BEAM_API double BreloLastCarrier(void);

/*
 * Why the last TxBeam or RxBeam returned 0, naming the cause and the remedy;
 * an empty string after a call that succeeded. The text belongs to the
 * engine and stays valid until the next TxBeam or RxBeam call.
 */
BRELO_BEAM_API const char *BreloLastError(void);

#ifdef __cplusplus
}
#endif

#endif
