// LIRC's remote definitions (lircd.conf): buttons described by protocol parameters or as raw
// timings, and the marks and spaces LIRC sends for a press of each button.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelo::signal {

// Where Debian's lirc-compat-remotes installs its remote definitions.
inline constexpr const char *kLircRemoteDatabaseDir = "/usr/share/lirc/remotes";

// A pulse (mark) and the space after it, in microseconds; either 0 means "not used".
struct LircPair
{
    std::uint32_t pulseUs = 0;
    std::uint32_t spaceUs = 0;
    bool present() const { return pulseUs > 0 && spaceUs > 0; }
};

struct LircButton
{
    std::string name;
    // Codes sent one after another for one press (usually one); empty for raw buttons.
    std::vector<std::uint64_t> codes;
    std::vector<std::uint32_t> rawUs; // raw buttons: mark, space, ..., mark
};

struct LircRemote
{
    std::string name;
    std::vector<std::string> flags; // as written, e.g. "SPACE_ENC", "CONST_LENGTH"
    int bits = 0;
    int eps = 0;  // relative tolerance, percent
    int aeps = 0; // absolute tolerance, us
    LircPair header, zero, one, two, three, foot, repeat, pre, post;
    std::uint32_t pleadUs = 0;
    std::uint32_t ptrailUs = 0;
    int preDataBits = 0;
    std::uint64_t preData = 0;
    int postDataBits = 0;
    std::uint64_t postData = 0;
    std::uint32_t gapUs = 0;
    std::uint32_t gap2Us = 0; // the second of two gap values; 0 when one was given
    std::uint32_t repeatGapUs = 0;
    int toggleBit = 0; // old form of toggleBitMask: position counted from the first bit, 1-based
    std::uint64_t toggleBitMask = 0;
    std::uint64_t toggleMask = 0;
    std::uint64_t rc6Mask = 0;
    std::uint64_t repeatMask = 0;
    int minRepeat = 0;
    std::uint32_t frequencyHz = 0; // 0: not given (LIRC then assumes 38 kHz)
    int dutyCyclePercent = 0;      // 0: not given
    std::vector<LircButton> buttons;
    // Why the buttons cannot be turned into timings here; empty when they can.
    std::string unsupported;

    bool hasFlag(std::string_view flag) const;
    int allBits() const { return preDataBits + bits + postDataBits; }
};

// Reads every remote of a lircd.conf file. Returns nullopt and sets *error (with the line)
// only when the text is not a lircd.conf file; remotes this code cannot send are returned
// with unsupported set.
std::optional<std::vector<LircRemote>> readLircRemotes(std::string_view text, std::string *error);

// What LIRC sends for one press of a button: the code and, where the remote asks for them
// (min_repeat), its repeat frames, with the gaps between them.
struct LircPress
{
    std::vector<std::uint32_t> durationsUs; // mark, space, ..., mark
    std::uint32_t gapUs = 0;                // the silence that ends the press
    double carrierHz = 0;
    double dutyCycle = 0; // 0..1
};

// Frames of a press: the code once, then repeats as LIRC sends them while a key is held
// (the remote's repeat frame where it has one, else the code again). repeats < 0 means the
// remote's own min_repeat. LIRC flips the toggle bits (toggle_bit, toggle_bit_mask) on every
// press: toggled false gives the first press, true the second. Returns nullopt and sets *why
// for a remote that is unsupported.
std::optional<LircPress> encodeLircPress(const LircRemote &remote, const LircButton &button, int repeats, bool toggled,
                                         std::string *why);

// The lircd.conf files under folder (LIRC's remote database), sorted by path: files whose
// names start with "lircd.conf" or end in ".conf". Empty when the folder does not exist.
std::vector<std::filesystem::path> findLircConfigFiles(const std::filesystem::path &folder);

} // namespace brelo::signal
