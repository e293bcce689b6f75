// The platform half where there is no multimedia system: no mixers, so no
// lines, and nothing to open.
#include "bar/PWSoundInput.h"

#include "framework/core/PWErrorCode.h"

void PWSoundInput::EnumerateLines()
{
    fLineCount = 0;
    fEnumerated = true;
}

int PWSoundInput::SelectLine(const PWSoundLine *, float) { return kPWErrFailed; }

int PWSoundInput::DeviceName(int32_t, char *out, int size)
{
    if (out && size > 0)
        out[0] = 0;
    return kPWErrBadDeviceID;
}

int PWSoundInput::OpenDevice(int32_t) { return kPWErrBadDeviceID; }

void PWSoundInput::CloseDevice() { fRing.Stop(); }

void PWSoundInput::TakeHeaders() {}

uint32_t PWSoundInput::HeaderRecordBytes() const { return 0; }
