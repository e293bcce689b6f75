// The launcher's one piece of logic: the command that starts the saver, and
// whether the launcher must stay until the saver ends.
#pragma once

class PWString;

// The saver program's file name inside the engine's package folder.
extern const char kLauncherSaverFileName[];  // "Quorvane Screen Saver.exe"

// "\"<saver path>\" <own command line>"; the command line is passed on as it
// came (null: empty).
void FormLauncherCommand(const char *saverPath, const char *commandLine, PWString *command);

// Windows waits for a running saver: true when "/s" stands anywhere in the
// command, in either case.
bool LauncherShouldWait(const char *command);
