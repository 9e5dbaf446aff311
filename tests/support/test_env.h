// The sandbox every test program runs in: a fresh temp folder that holds the
// home, configuration, common data, Windows, temp and documents folders.
#pragma once

#include <string>

namespace nyx::test {

// Root of this program's sandbox (made by the test main before any test runs).
const std::string& sandboxDir();

// Points every known-folder variable below root. Called by the test main;
// helper processes inherit the environment.
void setupSandbox(const std::string& root);

// A fresh, empty folder below the sandbox.
std::string makeTempDir(const std::string& prefix = "t");

// Writes a file (creating parent folders); returns false on failure.
bool writeFile(const std::string& path, const std::string& data);
std::string readFile(const std::string& path);
// Waits (briefly, polling; about 5 s at most) until the file holds the text.
bool waitForText(const std::string& file, const std::string& text);

// Runs a shell command and gives its standard output. *status (when given)
// gets what pclose returned; it is left as it was when the command could not
// be started.
std::string runCommand(const std::string& cmd, int* status = nullptr);

// Times a thread of this process (kernel thread id) went to sleep of its own
// accord so far (its voluntary context switches): an idle waiter that polls
// counts up, one that sleeps does not. -1 when the thread is gone.
long threadSleeps(long tid);

// Folder of the running test executable (the build's bin folder).
std::string binDir();

// Switches LC_NUMERIC to a locale whose decimal point is a comma: de_DE when
// the system has it, else one made with localedef below the sandbox (LOCPATH).
// False when neither can be had.
bool setCommaLocale();

}  // namespace nyx::test
