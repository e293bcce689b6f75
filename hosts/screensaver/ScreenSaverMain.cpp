// Quorvane Screen Saver's entry point.
#include "hosts/screensaver/SaverProgram.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return RunScreenSaver(instance, commandLine);
}
