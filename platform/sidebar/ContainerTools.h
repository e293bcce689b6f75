// Helpers of the stand-in Sidebar: its report file, engine package folders,
// child programs, registry listings and window captures.
#pragma once

#include <windows.h>

#include <stdio.h>

#include <string>

std::string Utf8(const std::wstring &text);

// Lines of "name value" text for the test that runs the container.
class Report {
public:
    bool Open(const std::wstring &path);
    ~Report();
    void Line(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
    FILE *fFile = nullptr;
};

// A copy of a folder tree; false on the first failure.
bool CopyFolder(const std::wstring &from, const std::wstring &to);
// Removes a folder tree; a missing folder counts as removed.
bool DeleteFolder(const std::wstring &path);

// Runs a command line and waits; its exit code, or -1 when it cannot start.
long RunProgram(const std::wstring &commandLine);

// Lists the key of HKEY_CLASSES_ROOT and everything below it, sorted, as
// "reg <phase> <path>" and "reg <phase> <path> | <value name or @> = <data>"
// lines; "reg <phase> <path> missing" when it is not there.
void ListRegistryKey(Report &report, const char *phase, const std::wstring &path);

// What the screen shows of the window's client area, as a 24-bit BMP file.
bool SaveWindowPicture(HWND window, const std::wstring &path);

// Appends a line to the engine record (PW_ENGINE_RECORD), when there is one,
// so that the record shows what the container did between the engine's calls.
void MarkEngineRecord(const char *text);
