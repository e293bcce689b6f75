// The dictionary's file loader, kept with the file code it reads through.
#include "framework/core/PWDictionary.h"
#include "framework/files/PWFileStream.h"

bool PWDictionary::LoadFile(const PWFileSpec &file)
{
    PWString text;
    if (ReadWholeFile(file, &text, kPWDictMaxFileBytes) != kPWNoErr)
        return false;
    ParseText(text);
    return true;
}
