#pragma once

// Cases that only root can set up (files of another user, a root run) live in test programs of their
// own, built from the same source with CORVANE_ROOT_CASES and labelled `root`. Run by anyone else,
// such a program ends at once with kNotRunExitCode, which CTest reports as not run, not as passed.

#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace corvane::test {

#ifdef CORVANE_ROOT_CASES
inline constexpr bool kRootCases = true;
#else
inline constexpr bool kRootCases = false;
#endif

// The root programs' SKIP_RETURN_CODE (corvane_add_root_test in tests/CMakeLists.txt).
inline constexpr int kNotRunExitCode = 77;

// For the test object's initMain(), which QTEST_MAIN calls first: the root program, run by anyone
// else, ends here.
inline void endUnlessRootCasesCanRun()
{
    if (!kRootCases || ::geteuid() == 0)
        return;
    std::fputs("these cases need root: not run\n", stderr);
    std::exit(kNotRunExitCode);
}

} // namespace corvane::test

// A row that needs root goes to the root program; any other row to the ordinary one.
#define CORVANE_ROW(needsRoot, ...) \
    if (bool(needsRoot) == corvane::test::kRootCases) \
    QTest::addRow(__VA_ARGS__)
