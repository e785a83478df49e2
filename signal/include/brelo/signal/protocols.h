// Decoders and encoders for the common consumer IR protocols.
// Decoders are pure functions of one frame's durations in microseconds (mark first, mark
// last) and accept the timing error of real receivers (about 35 %, as LIRC does). A frame
// that fits no protocol is reported as Protocol::Raw, never guessed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brelo::signal {

enum class Protocol {
    Raw,           // matches nothing
    Nec,           // 8-bit address and its inverse, 8-bit command and its inverse
    NecExtended,   // 16-bit address, 8-bit command and its inverse
    NecRepeat,     // NEC's short "key still held" frame: no address or command
    Samsung,       // Samsung32: 8-bit address twice, 8-bit command and its inverse
    Sirc12,        // Sony: 7-bit command, 5-bit address
    Sirc15,        // Sony: 7-bit command, 8-bit address
    Sirc20,        // Sony: 7-bit command, 5-bit address, 8-bit extension (in address bits 5-12)
    Rc5,           // Philips RC5/RC5X: 5-bit address, 6- or 7-bit command, toggle
    Rc6,           // Philips RC6 mode 0: 8-bit address, 8-bit command, toggle
    Rc6Mce,        // RC6 mode 6A, 32 bits, customer 0x800F (Windows Media Center): 7-bit address, 8-bit command, toggle
    PulseDistance, // unknown protocol: marks equal, spaces carry the bits
    PulseWidth,    // unknown protocol: spaces equal, marks carry the bits
    MultiLevel,    // unknown protocol with more than two mark or space lengths (XMP, RCMM)
    Rc5Sz,         // Streamzap's RC5 with one bit more: 6-bit address, 6-bit command, toggle
};

// Display name: "NEC", "NEC extended", "NEC repeat", "Samsung32", "SIRC12" ..., "multi-level", "raw".
std::string protocolName(Protocol protocol);

// Whether the protocol's frames carry a toggle bit that flips on every new press.
bool hasToggleBit(Protocol protocol);

inline constexpr std::size_t kMaxGenericBits = 128;

// Timings of an unknown pulse-distance or pulse-width protocol, in microseconds (means).
struct GenericTiming
{
    std::uint32_t headerMarkUs = 0; // 0 when the frame has no header
    std::uint32_t headerSpaceUs = 0;
    std::uint32_t zeroMarkUs = 0;
    std::uint32_t zeroSpaceUs = 0;
    std::uint32_t oneMarkUs = 0;
    std::uint32_t oneSpaceUs = 0;
    std::uint32_t trailerMarkUs = 0; // the closing mark of a pulse-distance frame
};

struct DecodeResult
{
    Protocol protocol = Protocol::Raw;
    std::uint32_t address = 0;
    std::uint32_t command = 0;
    bool toggle = false; // RC5, RC6, RC6 MCE
    // Unknown protocols: the bits in the order sent; bit i is (bits[i / 8] >> (7 - i % 8)) & 1.
    // MultiLevel: 4 bits per mark-and-space, the index of its length class (shortest 0).
    std::size_t bitCount = 0;
    std::size_t levels = 0; // MultiLevel: how many length classes the symbols use
    std::array<std::uint8_t, kMaxGenericBits / 8> bits{};
    GenericTiming timing;

    bool isDecoded() const { return protocol != Protocol::Raw; }
    // Same protocol, address, command and toggle (and bits for unknown protocols).
    bool sameCode(const DecodeResult &other) const;
};

// Each returns nullopt when the frame is not of that protocol.
std::optional<DecodeResult> decodeNec(std::span<const std::uint32_t> us);
std::optional<DecodeResult> decodeSamsung(std::span<const std::uint32_t> us);
std::optional<DecodeResult> decodeSirc(std::span<const std::uint32_t> us);
std::optional<DecodeResult> decodeRc5(std::span<const std::uint32_t> us);
std::optional<DecodeResult> decodeRc6(std::span<const std::uint32_t> us);
std::optional<DecodeResult> decodeRc6Mce(std::span<const std::uint32_t> us);
std::optional<DecodeResult> decodePulseCoding(std::span<const std::uint32_t> us);

// Tries every protocol, the known ones before the generic fallback.
DecodeResult decodeFrame(std::span<const std::uint32_t> us);

// The repeat rule, for every reader of presses (analysis, verdicts, info, receiving):
// whether `frame` is what a held button sends after `previous`: the same code again, or NEC's
// "key still held" frame after a NEC frame or another such frame. False when either is raw
// (those only durations can compare).
bool repeatsFrame(const DecodeResult &frame, const DecodeResult &previous);

// The frame that carries a signal's code: the first of a known protocol, else the first
// unknown code (the rest of a frame cut short reads as one, and must not hide a whole frame
// of a known protocol after it). A NEC repeat frame carries none. frames.size() when none does.
std::size_t codeFrameIndex(std::span<const DecodeResult> frames);

// Whether an unknown pulse-distance code is what is left of a frame of `protocol` whose start
// a capture missed: the protocol's bit timing, but no leader or one shorter than the
// protocol's. False for protocols of other families.
bool isFrameTail(const DecodeResult &frame, Protocol protocol);

// What a whole signal (one or more frames) carries.
struct SignalDecode
{
    std::vector<DecodeResult> frames; // one per frame
    std::size_t codeFrame = 0;        // codeFrameIndex(frames): frames.size() when no frame carries a code
    DecodeResult code;                // frames[codeFrame]; without a code, the first frame (or Raw)
    std::size_t repeats = 0;          // frames after it that repeat it (repeatsFrame)
    std::size_t others = 0;           // frames that neither carry nor repeat it

    bool hasCode() const { return codeFrame < frames.size(); }
};
SignalDecode summarizeFrames(std::vector<DecodeResult> frames);

// One frame of the protocol in microseconds, mark first and mark last, nominal timings.
// Returns an empty vector for Raw and the generic protocols, and for a toggle on protocols
// without one. Address and command are masked to the protocol's widths.
std::vector<std::uint32_t> encodeFrame(Protocol protocol, std::uint32_t address, std::uint32_t command,
                                       bool toggle = false);
// A NEC frame of 32 bits as given, sent least significant first, for formats that name every
// byte themselves (a 16-bit command, or bytes that are not each other's inverse); encodeFrame()
// builds the inverses itself.
std::vector<std::uint32_t> encodeNecBits(std::uint32_t bits);
// Time from the start of one frame to the start of the next while a key is held, in
// microseconds; 0 for Raw and the generic protocols.
std::uint32_t nominalFramePeriodUs(Protocol protocol);
// The carrier the protocol's remotes send, in Hz; 0 for Raw and the generic protocols.
double nominalCarrierHz(Protocol protocol);

} // namespace brelo::signal
