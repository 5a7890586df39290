// Every check of one run of the tool: a safe page in HTML, nothing a
// terminal would act on in the terminal form, and for every file the
// records or rows the harness worked out.
#ifndef VELDRAM_FUZZ_RUN_CHECKS_H
#define VELDRAM_FUZZ_RUN_CHECKS_H

#include <string>
#include <vector>

#include "expected.h"
#include "harness.h"
#include "output_checks.h"
#include "record_checks.h"
#include "row_checks.h"

namespace run_checks {

// Runs the tool with the option words placed before the files, or after
// them, and checks its output.
inline void runAndCheck(const std::vector<std::string>& words, bool optionsLast,
                        const std::vector<expected::File>& files, const harness::Output& output)
{
    std::vector<std::string> arguments;
    for (const expected::File& file : files)
        arguments.push_back(file.argument);
    arguments.insert(optionsLast ? arguments.end() : arguments.begin(), words.begin(), words.end());
    const std::string shown = harness::run(arguments, output);

    if (harness::holds(words, 'j')) {
        output_checks::require(record_checks::recordsFault(shown, files, harness::holds(words, 's')), "-j", shown);
        return;
    }
    const row_checks::Style style = row_checks::styleOf(words, output);
    if (style.html) {
        output_checks::require(output_checks::htmlFault(shown), "HTML", shown);
        output_checks::require(output_checks::linkFault(shown), "HTML", shown);
    }
    if (output.terminal)
        output_checks::require(output_checks::terminalFault(shown, output.utf8),
                               output.utf8 ? "UTF-8 terminal" : "terminal", shown);
    output_checks::require(row_checks::rowsFault(shown, files, style), style.html ? "HTML" : "table", shown);
}

}  // namespace run_checks

#endif
