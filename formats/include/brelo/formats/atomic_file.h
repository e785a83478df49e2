// Replacing a file whole: the new bytes go to a temporary file in the same
// folder, reach the disk, and only then take the old file's place by rename,
// so a reader never sees half a file and a crash leaves the old file or the
// new one, never an empty one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brelo::formats {

// What a write does with a file that already has the target's name.
enum class Existing {
    Replace,
    Keep, // refuse, also when the name appears while the file is written
};

enum class WriteStatus {
    Written,
    NameTaken, // Existing::Keep and the name exists; error: "PATH already exists"
    Failed,    // error names the file and the cause
};

// What stands at path that a rename must not replace, as words for a message
// ("a folder", "a device", "a named pipe", "a socket"); nullopt when the name
// is free or holds an ordinary file or a symbolic link (or cannot be seen).
std::optional<std::string> unreplaceableKind(const std::string &path);

// A finished file beside its target under a short hidden name: any name the
// folder takes leaves room for it, and a crash leaves nothing that looks like
// the target. The file is removed when the object goes, unless it was moved.
class StagedFile
{
public:
    // Writes data to a new file in target's folder and syncs it to disk. Its
    // mode is the read and write bits of the file at target (through a link),
    // else what a new file gets (0666 less the umask); set-user-ID, set-group-ID
    // and execute bits never pass on. nullopt with *error ("cannot write
    // TARGET: cause") on failure.
    static std::optional<StagedFile> write(const std::string &target, std::string_view data, std::string *error);
    // An empty file in target's folder: a name to move the old target aside to.
    static std::optional<StagedFile> reserve(const std::string &target, std::string *error);

    StagedFile(StagedFile &&other) noexcept;
    StagedFile &operator=(StagedFile &&other) noexcept;
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;
    ~StagedFile();

    const std::string &path() const { return path_; }

    // Gives the file target's name. rename replaces what the name held as a
    // whole (a symbolic link itself, never the file it points to). With
    // Existing::Keep an existing name stays as it is (NameTaken). After
    // Written the object no longer owns a file; otherwise it still does.
    WriteStatus moveTo(const std::string &target, Existing existing, std::string *error);

    // Moves what stands at target to this object's name, which it then owns.
    bool takeFrom(const std::string &target, std::string *error);

private:
    explicit StagedFile(std::string path) : path_(std::move(path)) {}
    std::string path_; // empty: owns nothing
};

// Writes data to path whole or not at all (a StagedFile moved in place), then
// syncs the folder so that the new name is durable too. A folder, device,
// named pipe or socket at path is refused: whatever sits behind it is never
// written to, and never replaced.
WriteStatus replaceFile(const std::string &path, std::string_view data, Existing existing, std::string *error);

} // namespace brelo::formats
