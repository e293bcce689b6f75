// The multimedia calls sound capture makes, in one table: the system's own
// unless a test installs a simulated sound card.
#pragma once

#include <windows.h>

#include <mmsystem.h>

struct PWSoundCalls {
    decltype(&::mixerGetNumDevs) mixerGetNumDevs;
    decltype(&::mixerOpen) mixerOpen;
    decltype(&::mixerClose) mixerClose;
    decltype(&::mixerGetLineInfoA) mixerGetLineInfoA;
    decltype(&::mixerGetLineControlsA) mixerGetLineControlsA;
    decltype(&::mixerGetControlDetailsA) mixerGetControlDetailsA;
    decltype(&::mixerSetControlDetails) mixerSetControlDetails;
    decltype(&::waveInGetDevCapsA) waveInGetDevCapsA;
    decltype(&::waveInOpen) waveInOpen;
    decltype(&::waveInClose) waveInClose;
    decltype(&::waveInPrepareHeader) waveInPrepareHeader;
    decltype(&::waveInUnprepareHeader) waveInUnprepareHeader;
    decltype(&::waveInAddBuffer) waveInAddBuffer;
    decltype(&::waveInStart) waveInStart;
    decltype(&::waveInStop) waveInStop;
    decltype(&::waveInReset) waveInReset;
    decltype(&::waveInGetPosition) waveInGetPosition;
    // The clock a stall is timed by.
    decltype(&::timeGetTime) timeGetTime;
};

// Null restores the system's calls.
void PWSetSoundCalls(const PWSoundCalls *calls);
const PWSoundCalls *PWGetSoundCalls();
// The system's calls.
const PWSoundCalls *PWSystemSoundCalls();
