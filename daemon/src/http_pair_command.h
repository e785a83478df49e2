#pragma once

// `brelod pair`: asks the running brelod, through its pairing socket, for a
// link that pairs one browser (printed, and drawn as a QR code in the
// terminal), lists the paired browsers, or ends one.

namespace brelo::daemon {

// args are what follows "pair" on the command line. Returns the exit status.
int runPairCommand(int argc, char **argv);

} // namespace brelo::daemon
