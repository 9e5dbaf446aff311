// The crash report. With the registry value "CrashDump" at 1 the program
// catches its fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) on an
// alternate stack, and C++ exceptions that escape an event handler, and
// writes a short plain-text report "velmora.dmz" into the log folder: the
// system, the program, the fault, the registers, the instruction bytes and
// at most 20 frames of the call stack, each as module and offset (unwound
// through the libraries' unwind tables, so the walk passes code built without
// frame pointers; else along the frame pointers every build of ours keeps).
// The report holds no memory beyond
// that: no environment, command line or settings, no dump of the process.
// The report is built in a fixed buffer by code that is safe in a signal
// handler; the program then ends with exit code 255 (the loop's -1).
//
// The question whether to keep the guard ("Don't show again?") cannot be
// asked while crashing: the next start that finds a report not asked about
// yet shows it and stores CrashDump (Yes 0, No 1).
#pragma once

#include <QApplication>

#include <cstddef>
#include <string>

inline constexpr std::size_t kCrashReportSize = 8000;
inline constexpr const char* kCrashReportFile = "velmora.dmz";
inline constexpr const char* kCrashQuestion = "\r\n\r\nDon't show again?";

// The report's path: the log folder and kCrashReportFile.
std::string CrashReportPath();
// Installs the handlers (once per process); false when that failed.
bool InstallCrashGuard();
bool CrashGuardInstalled();
// The report of a C++ exception escaping an event handler (registers of the catching frame).
void WriteExceptionReport(const char* what);
// A report that no start has asked about yet: asks, stores CrashDump (Yes 0,
// No 1) and marks the report as asked. True when it asked.
bool AskAboutNewCrashReport();

// The program's application object: an exception that escapes an event
// handler ends the message loop with -1 (after the report when the guard is on).
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override;
};
