#include "brelo/formats/runtime_folder.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace {

using brelo::formats::ensurePrivateFolder;
using brelo::formats::ensureRuntimeFolder;
using brelo::formats::test::ScratchFolder;
namespace fs = std::filesystem;

// What stands at the folder's name before it is asked for.
enum class Found { Nothing, Folder, LinkToFolder, File };

struct FolderCase
{
    const char *name;
    Found found;
    mode_t mode; // of the folder found (or the one the link leads to)
    bool kept;
    mode_t modeAfter; // of the folder found, kept or not
};

void PrintTo(const FolderCase &c, std::ostream *os)
{
    *os << c.name << std::oct << ", mode " << c.mode << std::dec;
}

class PrivateFolder : public ScratchFolder, public testing::WithParamInterface<FolderCase>
{
protected:
    // Makes what the case finds at path(name); returns the folder whose mode counts.
    fs::path prepare(const FolderCase &c, const std::string &name)
    {
        const fs::path at = path(name);
        const fs::path folder = c.found == Found::LinkToFolder ? fs::path(path("elsewhere")) : at;
        if (c.found == Found::Folder || c.found == Found::LinkToFolder) {
            fs::create_directory(folder);
            EXPECT_EQ(::chmod(folder.c_str(), c.mode), 0);
        }
        if (c.found == Found::LinkToFolder)
            fs::create_directory_symlink(folder, at);
        if (c.found == Found::File)
            writeText(at, "x");
        return folder;
    }
};

TEST_P(PrivateFolder, KeepsOnlyWhatNoOneElseCouldHavePrepared)
{
    const FolderCase &c = GetParam();
    const fs::path folder = prepare(c, "private");
    std::string error;
    EXPECT_EQ(ensurePrivateFolder(path("private"), &error), c.kept) << error;
    if (!c.kept) {
        EXPECT_NE(error.find("not a private folder"), std::string::npos) << error;
    }
    if (c.found == Found::File) {
        EXPECT_EQ(readText(path("private")), "x");
        return;
    }
    struct stat info
    {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, c.modeAfter);
}

INSTANTIATE_TEST_SUITE_P(Found, PrivateFolder,
                         testing::Values(FolderCase{"Missing", Found::Nothing, 0, true, 0700},
                                         FolderCase{"Private", Found::Folder, 0700, true, 0700},
                                         FolderCase{"ReadableByOthers", Found::Folder, 0755, true, 0700},
                                         FolderCase{"WithoutOwnerSearch", Found::Folder, 0600, true, 0700},
                                         FolderCase{"WritableByGroup", Found::Folder, 0770, false, 0770},
                                         FolderCase{"WritableByAll", Found::Folder, 0777, false, 0777},
                                         FolderCase{"Sticky", Found::Folder, 01777, false, 01777},
                                         FolderCase{"LinkToAPrivateFolder", Found::LinkToFolder, 0700, false, 0700},
                                         FolderCase{"File", Found::File, 0, false, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PrivateFolder, AMissingParentIsNamed)
{
    std::string error;
    EXPECT_FALSE(ensurePrivateFolder(path("absent/private"), &error));
    EXPECT_NE(error.find("cannot create " + path("absent/private")), std::string::npos) << error;
}

// The runtime folder under XDG_RUNTIME_DIR follows the same rule; a refusal
// names the way out.
TEST_F(PrivateFolder, TheRuntimeFolderOpenToOthersIsRefusedNotRepaired)
{
    const char *old = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> saved = old == nullptr ? std::nullopt : std::optional<std::string>(old);
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    std::string error;
    const std::optional<std::string> made = ensureRuntimeFolder(&error);
    EXPECT_EQ(made, path("brelo")) << error;
    ASSERT_EQ(::chmod(path("brelo").c_str(), 0777), 0);
    EXPECT_FALSE(ensureRuntimeFolder(&error));
    EXPECT_NE(error.find("XDG_RUNTIME_DIR"), std::string::npos) << error;
    struct stat info
    {};
    ASSERT_EQ(::stat(path("brelo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0777U) << "a refused folder is left as it is";
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
