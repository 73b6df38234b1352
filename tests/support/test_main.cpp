// Shared main of every test program: a fixed time zone and locale, so results never depend on
// the machine that runs them.

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // The C runtime's own form; it knows no zone names and applies US summer-time rules.
    _putenv_s("TZ", "CET-1CEST");
    _tzset();
    _putenv_s("QT_QPA_PLATFORM", "offscreen");
    // A crash ends the test program with its code instead of waiting at a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
#else
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::signal(SIGPIPE, SIG_IGN);
#endif
    std::setlocale(LC_ALL, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
