// Forming the saver's command line and the run-mode test.
#include "hosts/launcher/LauncherCommand.h"

#include "framework/core/PWString.h"
#include "framework/core/PWTextHelpers.h"

const char kLauncherSaverFileName[] = "Quorvane Screen Saver.exe";

void FormLauncherCommand(const char *saverPath, const char *commandLine, PWString *command)
{
    // Anything already in command is replaced.
    command->Clear();
    // The saver path is quoted so that spaces in it, as in the saver's own file name, keep it a
    // single program name when the command line is split.
    command->AppendChar('"');
    command->Append(saverPath ? saverPath : "");
    command->Append("\" ");
    command->Append(commandLine ? commandLine : "");
}

bool LauncherShouldWait(const char *command)
{
    return command && PWFindText("/s", 2, 0, false, command, -1, false) > 0;
}
