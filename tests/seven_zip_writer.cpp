/*
 * Runs an outside program, a Python script or 7zz, to write a 7z archive; a nonzero exit status
 * fails an assertion that quotes the program's error output.
 */
#include "seven_zip_writer.h"

#include <gtest/gtest.h>

#include "image_writer.h"
#include "run_tool.h"

void writeSevenZip(const std::string& path, const std::string& layout)
{
    const RunResult made = runTool(VELDRAM_PYTHON3, {VELDRAM_MAKE_SEVEN_ZIP, path, layout}, ".", StdoutTo::file, 120);
    ASSERT_EQ(made.status, 0) << "could not write " << path << ": " << made.err;
}

void writeEncryptedSevenZip(const std::string& path, const std::string& name, const std::string& bytes)
{
    TempDir stage;
    writeFile(stage / name, bytes);
    // 7zz runs inside stage, so name is stored without the directory's path.
    const RunResult made =
        runTool(VELDRAM_7ZZ, {"a", "-bd", "-pveldram", "-mhe=on", path, name}, stage.path, StdoutTo::file, 120);
    ASSERT_EQ(made.status, 0) << "could not write " << path << " (7zz from the 7zip package is needed): " << made.err;
}
