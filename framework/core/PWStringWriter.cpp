/*
 * Collects written bytes into fString and reports running out of memory by checking that the
 * length grew by exactly the requested count.
 */
#include "framework/core/PWStringWriter.h"

#include <string.h>

PWStringWriter::~PWStringWriter() = default;

int PWStringWriter::Write(const void *data, int length)
{
    if (length <= 0 || !data)
        return 0;
    const int before = fString.Length();
    fString.Append((const char *)data, length);
    return fString.Length() == before + length ? 0 : kPWErrAllocationFailed;
}

int PWStringWriter::Extend(int count, bool zero)
{
    if (count <= 0)
        return 0;
    const int before = fString.Length();
    // Null text appends count unspecified bytes; GetWritableText supplies a writable pointer for
    // zeroing them.
    fString.Put(nullptr, count, false);
    if (fString.Length() != before + count)
        return kPWErrAllocationFailed;
    if (zero)
        memset(fString.GetWritableText() + before, 0, (size_t)count);
    return 0;
}

void PWStringWriter::WriteQuoted(const char *text, int length)
{
    fString.AppendChar('"');
    fString.AppendEscaped(text, length, PWString::kEscapeAll);
    fString.AppendChar('"');
}
