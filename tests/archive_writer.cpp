#include "archive_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "listing_rows.h"

void writeArchive(const std::string& path, const std::string& format, const std::vector<ArchiveMember>& members)
{
    TempDir stage;
    std::string command = "'" VELDRAM_PYTHON3 "' '" VELDRAM_MAKE_ARCHIVE "' '" + path + "' " + format;
    for (size_t i = 0; i < members.size(); i++) {
        if (members[i].emptyMembers > 0) {
            command += " '*" + std::to_string(members[i].emptyMembers) + "' -";
            continue;
        }
        std::string file = "zeros:" + std::to_string(members[i].sparseSize);
        if (members[i].sparseSize == 0) {
            file = stage / std::to_string(i);
            writeFile(file, members[i].bytes);
        }
        command += " " + hexOf(members[i].name) + " " + file;
    }
    ASSERT_EQ(system(command.c_str()), 0) << "could not write " << path << " (python3 and bsdtar from "
                                           << "libarchive-tools are needed): " << command;
}
