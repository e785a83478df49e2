#include "brelo/signal/lirc_remote.h"

#include <algorithm>
#include <cctype>

#include "text_lines.h"

namespace brelo::signal {
namespace {

// LIRC sends this carrier when a remote names none.
constexpr std::uint32_t kLircDefaultCarrierHz = 38000;

bool parseDuration(std::string_view word, std::uint32_t *value)
{
    std::uint64_t v = 0;
    if (!parseLircNumber(word, &v) || v > 0xFFFFFFFFULL)
        return false;
    *value = static_cast<std::uint32_t>(v);
    return true;
}

std::uint64_t reverseBits(std::uint64_t value, int bits)
{
    std::uint64_t out = 0;
    for (int i = 0; i < bits; ++i)
        out = (out << 1) | ((value >> i) & 1U);
    return out;
}

int bitsSet(std::uint64_t value)
{
    int n = 0;
    for (; value; value &= value - 1)
        ++n;
    return n;
}

// The encodings LIRC knows and whether it can send them.
constexpr const char *kSendableFlags[]
    = {"RAW_CODES", "RC5",     "SHIFT_ENC",   "RC6",         "RCMM",         "SPACE_ENC",    "SPACE_FIRST",
       "XMP",       "REVERSE", "NO_HEAD_REP", "NO_FOOT_REP", "CONST_LENGTH", "REPEAT_HEADER"};
constexpr const char *kUnsendableFlags[] = {"GOLDSTAR", "GRUNDIG", "BO", "SERIAL"};

// Settings LIRC derives from others once a remote is read, and the reason (if any) that
// its buttons cannot be sent.
void finishRemote(LircRemote *r)
{
    if (r->toggleBit > 0 && r->toggleBitMask == 0 && r->toggleBit <= r->allBits() && r->allBits() <= 64)
        r->toggleBitMask = std::uint64_t{1} << (r->allBits() - r->toggleBit);
    if (r->hasFlag("RC6") && r->rc6Mask == 0 && r->toggleBit > 0)
        r->rc6Mask = r->toggleBitMask;
    if (!r->unsupported.empty())
        return;
    for (const std::string &flag : r->flags) {
        if (std::find(std::begin(kUnsendableFlags), std::end(kUnsendableFlags), flag) != std::end(kUnsendableFlags)) {
            r->unsupported = "its encoding " + flag + " cannot be sent (LIRC cannot send it either)";
            return;
        }
        if (std::find(std::begin(kSendableFlags), std::end(kSendableFlags), flag) == std::end(kSendableFlags)) {
            r->unsupported = "unknown flag " + flag;
            return;
        }
    }
    if (r->hasFlag("RAW_CODES"))
        return;
    if (r->bits <= 0 || r->allBits() > 64) {
        r->unsupported = "its codes have " + std::to_string(r->allBits()) + " bits; 1 to 64 can be sent";
        return;
    }
    const bool noTiming
        = (r->zero.pulseUs == 0 && r->zero.spaceUs == 0) || (r->one.pulseUs == 0 && r->one.spaceUs == 0);
    if (noTiming) {
        r->unsupported = "it gives no bit timings (a remote for a receiver that decodes by itself)";
        return;
    }
    // LIRC's sender keeps a pulse of 0 as a separate entry, so such codes come out of it
    // with marks and spaces swapped; what the remote really sends is not certain.
    if (!r->hasFlag("XMP")
        && (r->zero.pulseUs == 0 || r->zero.spaceUs == 0 || r->one.pulseUs == 0 || r->one.spaceUs == 0)) {
        r->unsupported = "a bit timing of 0 us (one " + std::to_string(r->one.pulseUs) + " "
                         + std::to_string(r->one.spaceUs) + ", zero " + std::to_string(r->zero.pulseUs) + " "
                         + std::to_string(r->zero.spaceUs) + "), which LIRC cannot send either";
        return;
    }
    if (r->hasFlag("RCMM") && (r->two.pulseUs == 0 || r->three.pulseUs == 0)) {
        r->unsupported = "an RCMM remote needs the timings two and three";
        return;
    }
    if ((r->hasFlag("RCMM") && (r->preDataBits % 2 || r->bits % 2 || r->postDataBits % 2))
        || (r->hasFlag("XMP") && (r->preDataBits % 4 || r->bits % 4 || r->postDataBits % 4))) {
        r->unsupported = "its bit counts do not fit the symbols of its encoding";
        return;
    }
}

bool setPair(LircPair *pair, const std::vector<std::string_view> &words)
{
    return words.size() == 3 && parseDuration(words[1], &pair->pulseUs) && parseDuration(words[2], &pair->spaceUs);
}

// Parses one "key value..." line inside a remote. False when the value is malformed.
bool setParameter(LircRemote *r, const std::vector<std::string_view> &words, std::string *what)
{
    const std::string_view key = words[0];
    auto one = [&](auto *target) {
        std::uint64_t v = 0;
        if (words.size() != 2 || !parseLircNumber(words[1], &v))
            return false;
        *target = static_cast<std::remove_pointer_t<decltype(target)>>(v);
        return true;
    };
    struct PairKey
    {
        const char *name;
        LircPair LircRemote::*pair;
    };
    static constexpr PairKey kPairs[]
        = {{"header", &LircRemote::header}, {"zero", &LircRemote::zero},   {"one", &LircRemote::one},
           {"two", &LircRemote::two},       {"three", &LircRemote::three}, {"foot", &LircRemote::foot},
           {"repeat", &LircRemote::repeat}, {"pre", &LircRemote::pre},     {"post", &LircRemote::post}};
    for (const PairKey &p : kPairs) {
        if (key == p.name) {
            if (!setPair(&(r->*p.pair), words)) {
                *what = std::string(key) + " needs a pulse and a space in microseconds";
                return false;
            }
            return true;
        }
    }
    bool ok = true;
    if (key == "name")
        r->name = words.size() >= 2 ? std::string(words[1]) : std::string();
    else if (key == "flags") {
        std::string all;
        for (std::size_t i = 1; i < words.size(); ++i)
            all += words[i];
        std::size_t start = 0;
        while (start <= all.size()) {
            const auto bar = all.find('|', start);
            const std::string flag = all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            if (!flag.empty())
                r->flags.push_back(flag);
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
    } else if (key == "bits")
        ok = one(&r->bits);
    else if (key == "eps")
        ok = one(&r->eps);
    else if (key == "aeps")
        ok = one(&r->aeps);
    else if (key == "plead")
        ok = one(&r->pleadUs);
    else if (key == "ptrail")
        ok = one(&r->ptrailUs);
    else if (key == "pre_data_bits")
        ok = one(&r->preDataBits);
    else if (key == "pre_data")
        ok = one(&r->preData);
    else if (key == "post_data_bits")
        ok = one(&r->postDataBits);
    else if (key == "post_data")
        ok = one(&r->postData);
    else if (key == "gap") {
        ok = (words.size() == 2 || words.size() == 3) && parseDuration(words[1], &r->gapUs)
             && (words.size() == 2 || parseDuration(words[2], &r->gap2Us));
    } else if (key == "repeat_gap")
        ok = one(&r->repeatGapUs);
    else if (key == "toggle_bit" || key == "repeat_bit")
        ok = one(&r->toggleBit);
    else if (key == "toggle_bit_mask")
        ok = one(&r->toggleBitMask);
    else if (key == "toggle_mask")
        ok = one(&r->toggleMask);
    else if (key == "rc6_mask")
        ok = one(&r->rc6Mask);
    else if (key == "repeat_mask")
        ok = one(&r->repeatMask);
    else if (key == "min_repeat")
        ok = one(&r->minRepeat);
    else if (key == "frequency")
        ok = one(&r->frequencyHz);
    else if (key == "duty_cycle")
        ok = one(&r->dutyCyclePercent);
    // Other keys (ignore_mask, driver, manual_sort, ...) only matter to a receiving LIRC.
    if (!ok)
        *what = "the value of " + std::string(key) + " is not a number";
    return ok;
}

// The sending side of LIRC's timing rules: a pulse after a pulse (or a space after a
// space) lengthens it, and a space before the first pulse is not sent.
class PulseTrain
{
public:
    void pulse(std::uint32_t us) { add(true, us); }
    void space(std::uint32_t us) { add(false, us); }
    // The frame as sent: a final space is silence, the gap takes its place.
    std::vector<std::uint32_t> finish()
    {
        if (!out_.empty() && out_.size() % 2 == 0)
            out_.pop_back();
        return std::move(out_);
    }

private:
    void add(bool isPulse, std::uint32_t us)
    {
        if (us == 0)
            return;
        if (out_.empty()) {
            if (isPulse)
                out_.push_back(us);
            return;
        }
        const bool lastIsPulse = out_.size() % 2 == 1;
        if (lastIsPulse == isPulse)
            out_.back() += us;
        else
            out_.push_back(us);
    }
    std::vector<std::uint32_t> out_;
};

class FrameEncoder
{
public:
    FrameEncoder(const LircRemote &remote, bool toggled) : r_(remote), toggled_(toggled) {}

    std::vector<std::uint32_t> code(std::uint64_t code, bool isRepeat)
    {
        PulseTrain t;
        if (!isRepeat || !r_.hasFlag("NO_HEAD_REP"))
            pair(&t, r_.header);
        t.pulse(r_.pleadUs);
        // REVERSE: the file writes each part first-bit-lowest.
        const bool reverse = r_.hasFlag("REVERSE");
        auto ordered = [&](std::uint64_t value, int bits) { return reverse ? reverseBits(value, bits) : value; };
        if (r_.preDataBits > 0) {
            data(&t, ordered(r_.preData, r_.preDataBits), r_.preDataBits, 0);
            pair(&t, r_.pre);
        }
        data(&t, ordered(code, r_.bits), r_.bits, r_.preDataBits);
        if (r_.postDataBits > 0) {
            pair(&t, r_.post);
            data(&t, ordered(r_.postData, r_.postDataBits), r_.postDataBits, r_.preDataBits + r_.bits);
        }
        t.pulse(r_.ptrailUs);
        // LIRC sends the foot silence first: "foot 3000 2000" is 2000 us off, then 3000 on.
        if ((!isRepeat || !r_.hasFlag("NO_FOOT_REP")) && r_.foot.present()) {
            t.space(r_.foot.spaceUs);
            t.pulse(r_.foot.pulseUs);
        }
        return t.finish();
    }

    std::vector<std::uint32_t> repeatFrame()
    {
        PulseTrain t;
        if (r_.hasFlag("REPEAT_HEADER"))
            pair(&t, r_.header);
        t.pulse(r_.pleadUs);
        t.pulse(r_.repeat.pulseUs);
        t.space(r_.repeat.spaceUs);
        t.pulse(r_.ptrailUs);
        return t.finish();
    }

private:
    static void pair(PulseTrain *t, const LircPair &p)
    {
        if (p.present()) {
            t->pulse(p.pulseUs);
            t->space(p.spaceUs);
        }
    }

    // bits of value, first bit the most significant; done = bits of the whole code before them.
    void data(PulseTrain *t, std::uint64_t value, int bits, int done)
    {
        if (r_.hasFlag("RCMM")) {
            const LircPair *symbols[] = {&r_.zero, &r_.one, &r_.two, &r_.three};
            for (int i = bits - 2; i >= 0; i -= 2) {
                const LircPair &s = *symbols[(value >> i) & 3U];
                t->pulse(s.pulseUs);
                t->space(s.spaceUs);
            }
            return;
        }
        if (r_.hasFlag("XMP")) {
            for (int i = bits - 4; i >= 0; i -= 4) {
                t->pulse(r_.zero.pulseUs);
                t->space(r_.zero.spaceUs + static_cast<std::uint32_t>((value >> i) & 0xFU) * r_.one.spaceUs);
            }
            return;
        }
        const bool biphase = r_.hasFlag("RC5") || r_.hasFlag("SHIFT_ENC") || r_.hasFlag("RC6");
        const bool spaceFirst = r_.hasFlag("SPACE_FIRST");
        const int toggleBits = bitsSet(r_.toggleBitMask);
        for (int i = bits - 1; i >= 0; --i) {
            const std::uint64_t mask = std::uint64_t{1} << (r_.allBits() - 1 - done - (bits - 1 - i));
            bool bit = (value >> i) & 1U;
            // A one-bit toggle is sent as the toggle state, not as the code has it; a wider
            // toggle mask flips the code's bits on every other press.
            if (r_.toggleBitMask & mask)
                bit = toggleBits == 1 ? !toggled_ : bit != toggled_;
            const bool doubled = (r_.rc6Mask & mask) != 0;
            const std::uint32_t factor = doubled ? 2 : 1;
            if (bit) {
                if (biphase || spaceFirst) {
                    t->space(factor * r_.one.spaceUs);
                    t->pulse(factor * r_.one.pulseUs);
                } else {
                    t->pulse(r_.one.pulseUs);
                    t->space(r_.one.spaceUs);
                }
            } else if (doubled) {
                t->pulse(2 * r_.zero.pulseUs);
                t->space(2 * r_.zero.spaceUs);
            } else if (spaceFirst) {
                t->space(r_.zero.spaceUs);
                t->pulse(r_.zero.pulseUs);
            } else {
                t->pulse(r_.zero.pulseUs);
                t->space(r_.zero.spaceUs);
            }
        }
    }

    const LircRemote &r_;
    bool toggled_;
};

std::uint64_t sumOf(const std::vector<std::uint32_t> &durations)
{
    std::uint64_t sum = 0;
    for (const std::uint32_t d : durations)
        sum += d;
    return sum;
}

} // namespace

bool LircRemote::hasFlag(std::string_view flag) const
{
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::optional<std::vector<LircRemote>> readLircRemotes(std::string_view text, std::string *error)
{
    std::vector<LircRemote> remotes;
    enum class Where { Outside, Remote, Codes, RawCodes } where = Where::Outside;
    LircRemote remote;
    const auto lines = splitLines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        // '#' in the first column makes a comment line; elsewhere a word that starts with '#'
        // starts a comment, except a button named "#" (or "#...") that has a code.
        if (lines[n].starts_with("#"))
            continue;
        auto words = splitWords(lines[n]);
        std::uint64_t unused = 0;
        const bool hashButton = where == Where::Codes && words.size() >= 2 && parseLircNumber(words[1], &unused);
        for (std::size_t i = hashButton ? 1 : 0; i < words.size(); ++i) {
            if (words[i].front() == '#') {
                words.resize(i);
                break;
            }
        }
        if (words.empty())
            continue;
        const std::string_view key = words[0];
        const bool begin = key == "begin" && words.size() == 2;
        const bool end = key == "end" && words.size() == 2;
        switch (where) {
        case Where::Outside:
            if (!begin || words[1] != "remote") {
                *error = lineError(n, "expected \"begin remote\", found \"" + std::string(lines[n]) + "\"");
                return std::nullopt;
            }
            remote = LircRemote{};
            where = Where::Remote;
            break;
        case Where::Remote:
            if (begin && words[1] == "codes") {
                where = Where::Codes;
            } else if (begin && words[1] == "raw_codes") {
                where = Where::RawCodes;
                if (!remote.hasFlag("RAW_CODES"))
                    remote.flags.push_back("RAW_CODES");
            } else if (end && words[1] == "remote") {
                finishRemote(&remote);
                remotes.push_back(std::move(remote));
                where = Where::Outside;
            } else {
                std::string what;
                if (!setParameter(&remote, words, &what)) {
                    *error = lineError(n, what);
                    return std::nullopt;
                }
            }
            break;
        case Where::Codes:
            if (end && words[1] == "codes") {
                where = Where::Remote;
                break;
            }
            {
                LircButton button;
                button.name = std::string(key);
                for (std::size_t i = 1; i < words.size(); ++i) {
                    std::uint64_t code = 0;
                    if (!parseLircNumber(words[i], &code)) {
                        *error = lineError(n, "the code \"" + std::string(words[i]) + "\" of " + button.name
                                                  + " is not a number");
                        return std::nullopt;
                    }
                    button.codes.push_back(code);
                }
                if (button.codes.empty()) {
                    *error = lineError(n, "the button " + button.name + " has no code");
                    return std::nullopt;
                }
                remote.buttons.push_back(std::move(button));
            }
            break;
        case Where::RawCodes:
            if (end && words[1] == "raw_codes") {
                where = Where::Remote;
            } else if (key == "name") {
                if (words.size() != 2) {
                    *error = lineError(n, "a button name is one word");
                    return std::nullopt;
                }
                remote.buttons.push_back(LircButton{std::string(words[1]), {}, {}});
            } else if (remote.buttons.empty()) {
                *error = lineError(n, "durations before the first \"name\"");
                return std::nullopt;
            } else {
                for (const auto word : words) {
                    std::uint32_t us = 0;
                    if (!parseDuration(word, &us) || us == 0) {
                        *error = lineError(n, "\"" + std::string(word) + "\" is not a duration in microseconds");
                        return std::nullopt;
                    }
                    remote.buttons.back().rawUs.push_back(us);
                }
            }
            break;
        }
    }
    if (where != Where::Outside) {
        *error = "the file ends inside a remote (\"end remote\" missing)";
        return std::nullopt;
    }
    if (remotes.empty()) {
        *error = "the file holds no remote";
        return std::nullopt;
    }
    return remotes;
}

std::optional<LircPress> encodeLircPress(const LircRemote &remote, const LircButton &button, int repeats, bool toggled,
                                         std::string *why)
{
    if (!remote.unsupported.empty()) {
        *why = remote.name + ": " + remote.unsupported;
        return std::nullopt;
    }
    if (repeats < 0)
        repeats = remote.minRepeat;
    LircPress press;
    press.carrierHz = remote.frequencyHz > 0 ? remote.frequencyHz : kLircDefaultCarrierHz;
    press.dutyCycle
        = remote.dutyCyclePercent > 0 && remote.dutyCyclePercent < 100 ? remote.dutyCyclePercent / 100.0 : 0;
    const std::uint32_t minGapUs = remote.gap2Us > 0 ? std::min(remote.gapUs, remote.gap2Us) : remote.gapUs;
    FrameEncoder encoder(remote, toggled);
    // A remote that leaves the header off its repeats keeps its frames' length without it:
    // LIRC counts the constant length from the end of the header, on the first frame too.
    const std::uint64_t uncountedUs = remote.hasFlag("NO_HEAD_REP") && remote.header.present()
                                          ? std::uint64_t{remote.header.pulseUs} + remote.header.spaceUs
                                          : 0;
    auto append = [&](std::vector<std::uint32_t> frame, bool isRepeatFrame, bool hasHeader) {
        if (frame.empty()) {
            *why = button.name + " encodes to no IR";
            return false;
        }
        std::uint32_t gap = minGapUs;
        if (isRepeatFrame && remote.repeatGapUs > 0 && remote.repeat.present()) {
            gap = remote.repeatGapUs;
        } else if (remote.hasFlag("CONST_LENGTH")) {
            const std::uint64_t length = sumOf(frame) - (hasHeader ? uncountedUs : 0);
            if (length >= minGapUs) {
                *why = button.name + ": the code lasts " + std::to_string(length)
                       + " us, longer than the remote's "
                         "constant frame length (gap "
                       + std::to_string(minGapUs) + " us)";
                return false;
            }
            gap = static_cast<std::uint32_t>(minGapUs - length);
        }
        if (!press.durationsUs.empty())
            press.durationsUs.push_back(press.gapUs);
        press.durationsUs.insert(press.durationsUs.end(), frame.begin(), frame.end());
        press.gapUs = gap;
        return true;
    };
    if (remote.hasFlag("RAW_CODES")) {
        if (button.rawUs.empty()) {
            *why = button.name + " has no timings";
            return std::nullopt;
        }
        std::vector<std::uint32_t> frame = button.rawUs;
        if (frame.size() % 2 == 0)
            frame.pop_back();
        for (int i = 0; i <= repeats; ++i) {
            if (!append(frame, i > 0, false))
                return std::nullopt;
        }
        return press;
    }
    for (int i = 0; i <= repeats; ++i) {
        const bool isRepeat = i > 0;
        if (isRepeat && remote.repeat.present()) {
            if (!append(encoder.repeatFrame(), true, false))
                return std::nullopt;
            continue;
        }
        for (std::uint64_t code : button.codes) {
            if (isRepeat)
                code ^= remote.repeatMask;
            if (!append(encoder.code(code, isRepeat), isRepeat, !isRepeat))
                return std::nullopt;
        }
    }
    return press;
}

std::vector<std::filesystem::path> findLircConfigFiles(const std::filesystem::path &folder)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        const std::string name = it->path().filename().string();
        if (name.starts_with("lircd.conf") || name.ends_with(".conf"))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace brelo::signal
