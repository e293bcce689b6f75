// The test's handle on the probe engine (ProbeEngine.cpp): the library file
// beside the test programs and its control exports.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "hosting/PWVisualAPI.h"

// Full path of a file in the folder of the test programs.
std::wstring TestProgramFolderFile(const wchar_t *name);

// The probe's control exports, bound from a loaded probe module.
struct ProbeControl {
    void (*reset)() = nullptr;
    const char *(*log)() = nullptr;
    void (*setIdleDelays)(const int32_t *delays, int count) = nullptr;
    void (*setAnswer)(uint32_t code, int32_t answer) = nullptr;
    int32_t (*callHost)(uint32_t code, void *a, void *b) = nullptr;
    // The calls that fault, throw or resize the thread's visible window
    // (null: none), in the kth instance (0: in every one, every time);
    // numbered: lines of calls to an instance end with " #k". Instances
    // count from those made after a call that names one or that turns
    // numbering on.
    void (*misbehave)(const char *fault, const char *thrown, const char *resized, int instance,
                      int numbered) = nullptr;

    bool Bind(HMODULE module);
    // The recorded lines since the last Reset.
    std::vector<std::string> Lines() const;
    // The recorded lines that start with prefix.
    std::vector<std::string> LinesStartingWith(const char *prefix) const;
};

// Runs action inside a message the system sends to a window of its own (a
// resize), where a host's engine calls are made: a fault there is swallowed
// by the system (Wine does) and the call never comes back. False when the
// message did not come.
bool RunInSystemMessage(void (*action)());

const wchar_t kProbeLibraryName[] = L"pw_probe_engine.dll";
const wchar_t kProbeWithoutReleaseName[] = L"pw_probe_engine_noexport.dll";
