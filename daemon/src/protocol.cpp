/*
 * Turns one line of a client's text into a Request: either a finished reply or a send with its
 * numbers filled in. interpretLine() cuts the line into words, picks a branch by the first one and
 * hands the others to list() or send(), which both read them through parseTarget(). A failed check
 * ends as an error packet in a Request whose action stays Reply. Nothing is kept between calls;
 * the words are views into the caller's line, so that line must outlive the call.
 */
#include "protocol.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace brelo::daemon {

namespace {

// Splits as strtok(" \t") does: runs of blanks and tabs separate words.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
            ++i;
        }
        // Blanks at the end of the text leave start at its end; without this test they would add
        // an empty word, and "LIST " would seem to have an argument.
        if (i > start) {
            result.push_back(text.substr(start, i - start));
        }
    }
    return result;
}

std::string quoted(std::string_view word)
{
    return "\"" + std::string(word) + "\"";
}

Request replyWith(std::string_view echo, std::string reply)
{
    // action keeps its default, Reply, which tells the caller that nothing goes to the device.
    Request request;
    request.echo = std::string(echo);
    request.reply = std::move(reply);
    return request;
}

// The remote, button and repeat count of a send or LIST, checked in lircd's
// order: the remote, the button, the count, then nothing more. needed is how
// many of remote and button must be there.
struct Target
{
    // Remotes and buttons count from 1, so 0 is free to mean not named.
    int remote = 0;
    int button = 0;
    int repeats = 0;
};

// args holds the words after the directive. On failure the result is empty and error holds the
// message; on success error is left alone. A button is looked up within its remote, so a target
// with a button has a remote too.
std::optional<Target> parseTarget(const std::vector<std::string_view> &args, const RemoteCatalog &catalog,
                                  bool takesRepeats, int needed, std::string &error)
{
    Target target;
    std::size_t next = 0;
    if (next < args.size()) {
        target.remote = catalog.findRemote(args[next]);
        if (target.remote == 0) {
            error = "unknown remote: " + quoted(args[next]);
            return std::nullopt;
        }
        ++next;
        if (next < args.size()) {
            target.button = catalog.findButton(target.remote, args[next]);
            if (target.button == 0) {
                error = "unknown command: " + quoted(args[next]);
                return std::nullopt;
            }
            ++next;
            if (takesRepeats && next < args.size()) {
                // strtol into an int, as lircd reads it: a count beyond the
                // int range wraps and is then refused as too many.
                const std::string text(args[next]);
                char *end = nullptr;
                errno = 0;
                const long value = std::strtol(text.c_str(), &end, 10);
                const int repeats = static_cast<int>(static_cast<std::uint32_t>(value));
                // The whole word must be a number: "5x" stops at the x. This comes before the
                // range test, so "900x" gets the format error and "900" the one about too many.
                if (*end != '\0') {
                    error = "bad send packet (reps/eol)";
                    return std::nullopt;
                }
                // As unsigned, -1 is 4294967295, so one comparison refuses negative counts along
                // with those above 600; 600 itself passes.
                if (static_cast<unsigned>(repeats) > kMaxRepeats) {
                    error = "too many repeats: \"" + std::to_string(repeats) + "\" > \"" + std::to_string(kMaxRepeats)
                            + "\"";
                    return std::nullopt;
                }
                target.repeats = repeats;
                ++next;
            }
            // Without takesRepeats a third word is already one too many, even if it is a number.
            if (next < args.size()) {
                error = "bad send packet (trailing ws)";
                return std::nullopt;
            }
        }
    }
    // Reached once the words that were given have passed, so an unknown remote is reported as
    // unknown even when the button is missing as well.
    if (needed > 0 && target.remote == 0) {
        error = "remote missing";
        return std::nullopt;
    }
    if (needed > 1 && target.button == 0) {
        error = "code missing";
        return std::nullopt;
    }
    return target;
}

std::string codeLine(int button, const std::string &name)
{
    // Sixteen hex digits, a space and the closing NUL take 18 bytes. Button 10 gives
    // 000000000000000a.
    char code[20];
    std::snprintf(code, sizeof code, "%016llx ", static_cast<unsigned long long>(button));
    return code + name;
}

Request list(std::string_view echo, const std::vector<std::string_view> &args, const RemoteCatalog &catalog)
{
    std::string error;
    const std::optional<Target> target = parseTarget(args, catalog, false, 0, error);
    if (!target) {
        return replyWith(echo, errorReply(echo, error));
    }
    std::vector<std::string> data;
    // A remote of 0 means here that LIST came without arguments, since an unknown name has already
    // failed.
    if (target->remote == 0) {
        for (int r = 1; r <= formats::kRemoteCount; ++r) {
            data.push_back(catalog.remoteName(r));
        }
    } else if (target->button == 0) {
        for (int b = 1; b <= formats::kButtonCount; ++b) {
            data.push_back(codeLine(b, catalog.buttonName(target->remote, b)));
        }
    } else {
        data.push_back(codeLine(target->button, catalog.buttonName(target->remote, target->button)));
    }
    return replyWith(echo, successReply(echo, data));
}

Request send(Action action, std::string_view echo, const std::vector<std::string_view> &args,
             const RemoteCatalog &catalog)
{
    std::string error;
    // Only SEND_ONCE may carry a count. SEND_STOP needs no names, because 0 stands for whatever is
    // held; the other two need both.
    const std::optional<Target> target
        = parseTarget(args, catalog, action == Action::SendOnce, action == Action::SendStop ? 0 : 2, error);
    if (!target) {
        return replyWith(echo, errorReply(echo, error));
    }
    Request request;
    request.action = action;
    request.echo = std::string(echo);
    request.remote = target->remote;
    request.button = target->button;
    request.repeats = target->repeats;
    return request;
}

} // namespace

std::string successReply(std::string_view echo, const std::vector<std::string> &data)
{
    std::string reply = "BEGIN\n" + std::string(echo) + "\nSUCCESS\n";
    // With no data the DATA section is left out altogether, rather than sent with a count of 0.
    if (!data.empty()) {
        reply += "DATA\n" + std::to_string(data.size()) + "\n";
        for (const std::string &line : data) {
            reply += line + "\n";
        }
    }
    return reply + "END\n";
}

std::string errorReply(std::string_view echo, std::string_view message)
{
    // The count is fixed at 1, so message has to be a single line.
    return "BEGIN\n" + std::string(echo) + "\nERROR\nDATA\n1\n" + std::string(message) + "\nEND\n";
}

Request interpretLine(std::string_view line, const RemoteCatalog &catalog, std::string_view version)
{
    // A line that ends in CR LF counts as ending in LF; the reply repeats it as it came.
    std::string_view text = line;
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    const std::vector<std::string_view> all = words(text);
    if (all.empty()) {
        return replyWith(line, errorReply(line, "bad send packet"));
    }
    const std::string_view directive = all.front();
    const std::vector<std::string_view> args(all.begin() + 1, all.end());
    if (sameName(directive, "LIST")) {
        return list(line, args, catalog);
    }
    if (sameName(directive, "VERSION")) {
        return replyWith(line, successReply(line, {std::string(version)}));
    }
    if (sameName(directive, "SEND_ONCE")) {
        return send(Action::SendOnce, line, args, catalog);
    }
    if (sameName(directive, "SEND_START")) {
        return send(Action::SendStart, line, args, catalog);
    }
    if (sameName(directive, "SEND_STOP")) {
        return send(Action::SendStop, line, args, catalog);
    }
    // What lircd has and a Brelo device cannot do, answered as lircd answers
    // on hardware without the feature.
    if (sameName(directive, "SET_TRANSMITTERS")) {
        return replyWith(line, errorReply(line, args.empty() ? "no arguments given"
                                                             : "hardware does not support multiple transmitters"));
    }
    for (const std::string_view disabled : {"SIMULATE", "SET_INPUTLOG", "DRV_OPTION"}) {
        if (sameName(directive, disabled)) {
            // The answer spells the directive as the list above does, not as the client typed it.
            return replyWith(line, errorReply(line, std::string(disabled) + " command is disabled"));
        }
    }
    return replyWith(line, errorReply(line, "unknown directive: " + quoted(directive)));
}

} // namespace brelo::daemon
