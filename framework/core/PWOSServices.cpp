// The texts of the OS services, kept apart from the window-system calls so
// that they build and are tested everywhere.
#include "framework/core/PWOSServices.h"

#include <stdio.h>

int FormatOSName(uint32_t code, char *buffer, int size)
{
    const char *name = code < 0x500   ? "Windows 98"
                       : code < 0x510 ? "Windows 2000"
                       : code < 0x520 ? "Windows XP"
                       : code < 0x600 ? "Windows 2003"
                       : code == 0x600 ? "Windows Vista"
                                       : "Windows ??";
    if (!buffer || size <= 0)
        return 0;
    const int n = snprintf(buffer, (size_t)size, "%s (%X)", name, (unsigned)code);
    // snprintf returns the length of the full text, so on truncation the length actually written
    // is returned: with size 8 the text "Windows XP (510)" is 16 long, and the result is 7.
    return n < size ? n : size - 1;
}

void MakeFileErrorText(const PWString *fileName, const char *detail, bool reading, PWString *out)
{
    *out = reading ? "Error reading" : "Error writing";
    if (fileName) {
        out->Append(" \"");
        out->Append(fileName);
        out->AppendChar('"');
    } else {
        // Without a name the text reads "Error reading : detail".
        out->AppendChar(' ');
    }
    out->Append(": ");
    out->Append(detail ? detail : "");
}

void MakeSaveChangesText(const char *name, PWString *out)
{
    *out = "Save changes to \"";
    out->Append(name ? name : "");
    out->Append("\" before closing?");
}
