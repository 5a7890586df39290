#include "archive_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "listing_rows.h"

namespace {

// The options make_archive.py reads after a member's name.
std::string options(const ArchiveMember& member)
{
    std::string text;
    if (member.utf8Flag >= 0)
        text += ",flag=" + std::to_string(member.utf8Flag);
    if (!member.extra.empty())
        text += ",extra=" + hexOf(member.extra);
    if (member.mode != 0) {
        char octal[16];
        snprintf(octal, sizeof octal, "%o", member.mode);
        text += std::string(",mode=") + octal;
    }
    return text;
}

}  // namespace

// The member words go in a file of their own, one a line: a long name or
// extra field would pass the longest argument the system allows.
void writeArchive(const std::string& path, const std::string& format, const std::vector<ArchiveMember>& members)
{
    TempDir stage;
    std::string words;
    for (size_t i = 0; i < members.size(); i++) {
        if (members[i].emptyMembers > 0) {
            words += "*" + std::to_string(members[i].emptyMembers) + "\n-\n";
            continue;
        }
        std::string file = "zeros:" + std::to_string(members[i].sparseSize);
        if (members[i].sparseSize == 0) {
            file = stage / std::to_string(i);
            writeFile(file, members[i].bytes);
        }
        words += hexOf(members[i].name) + options(members[i]) + "\n" + file + "\n";
    }
    writeFile(stage / "members", words);
    const std::string command =
        "'" VELDRAM_PYTHON3 "' '" VELDRAM_MAKE_ARCHIVE "' '" + path + "' " + format + " @" + stage / "members";
    ASSERT_EQ(system(command.c_str()), 0) << "could not write " << path << " (python3, bsdtar from "
                                           << "libarchive-tools, zip and 7zip's 7zz are needed): " << command;
}
