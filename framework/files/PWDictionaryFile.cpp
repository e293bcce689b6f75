// The dictionary's file loader, kept with the file code it reads through.
#include "framework/core/PWDictionary.h"
#include "framework/files/PWFileStream.h"

bool PWDictionary::LoadFile(const PWFileSpec &file, PWErrorCode *error)
{
    PWString text;
    const PWErrorCode err = ReadWholeFile(file, &text, kPWDictMaxFileBytes);
    if (error)
        *error = err;
    if (err != kPWNoErr)
        return false;
    ParseText(text);
    return true;
}
