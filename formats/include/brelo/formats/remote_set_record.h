// The records of a remote-set file (.blr): fixed 128-byte records, numbered
// from 1, no header. Each record starts with a little-endian u16 tag: 0 empty,
// 5 number (an IEEE double, little-endian), 8 text (u16 byte count L <= 124,
// then L bytes of Windows-1252). The rest of the record is filler and carries
// no meaning.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brelo::formats {

inline constexpr std::size_t kRecordBytes = 128;
inline constexpr std::size_t kMaxTextBytes = 124;

inline constexpr int kRemoteCount = 3;
inline constexpr int kButtonCount = 12;

// Record numbers of the head of the file.
inline constexpr int kRemoteCountRecord = 1;
inline constexpr int kFirstRemoteCaptionRecord = 2; // remote r: record 1 + r
inline constexpr int kSetNumberRecord = 5;
// Records 10 to 45 hold the button captions; a full set uses no more.
inline constexpr int kLastRecord = 45;

// The record that holds the caption of button b (1..12) of remote r (1..3):
// buttons 1 to 10 in records 10r to 10r + 9, button 11 in 38 + 2r, button 12 in
// 39 + 2r. Returns 0 for a slot outside those ranges.
int buttonRecordNumber(int remote, int button);

// One tagged value of a record.
struct Record
{
    enum class Kind { Empty, Number, Text };
    Kind kind = Kind::Empty;
    double number = 0.0; // when kind is Number
    std::string text;    // when kind is Text: Windows-1252 bytes, at most kMaxTextBytes

    static Record fromNumber(double value) { return {Kind::Number, value, {}}; }
    static Record fromText(std::string windows1252) { return {Kind::Text, 0.0, std::move(windows1252)}; }
};

// Decodes the value at the start of one record. `bytes` holds what the file
// has from the record's first byte (more than one record is fine: only the
// first counts). Never fails: a record that is short, foreign or damaged is empty.
Record decodeRecord(std::string_view bytes);

// The whole kRecordBytes-byte record: the value, then zero filler. nullopt when
// the text takes more than kMaxTextBytes.
std::optional<std::string> encodeRecord(const Record &record);

// Record n (n >= 1) of a whole file's bytes; empty beyond the end.
Record recordAt(std::string_view fileBytes, int n);

// Whether a whole file's bytes look like a remote set: each of its first
// kLastRecord records starts with one of the three tags, a number or a text
// whole within its record. A file that does not is still read (its records
// come out empty); *why (when given) names the first record that is not ours.
bool looksLikeRemoteSet(std::string_view fileBytes, std::string *why = nullptr);

// A number as the desktop program shows it: whole numbers below 1e17 with all
// their digits ("735", "10000000000000000"); others with the fewest digits
// that read back as the same double, written plain or with an exponent of at
// least two digits, whichever is shorter, plain on a tie ("735.5", "0.1234567",
// "0.001", "1e-04", "1e+20"); and "NaN", "Infinity", "-Infinity"; -0 is "0".
std::string numberText(double value);

// A record as caption text in UTF-8: empty gives "", a number numberText, a
// text its characters.
std::string captionText(const Record &record);

// The set number as the desktop program keeps it: as captionText, but an empty
// record (no set yet) gives "0".
std::string setNumberText(const Record &record);

// What a program shows of one remote-set file, in UTF-8.
struct RemoteSetCaptions
{
    std::array<std::string, kRemoteCount> remotes;
    std::array<std::array<std::string, kButtonCount>, kRemoteCount> buttons; // [remote-1][button-1]
    std::string setNumber = "0";                                             // setNumberText of its record
};

// The captions and set number in a whole file's bytes; never fails.
RemoteSetCaptions decodeRemoteSetCaptions(std::string_view fileBytes);

} // namespace brelo::formats
