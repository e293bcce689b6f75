// A byte writer that collects into a PWString (the dictionary's text form
// is written through one).
#pragma once

#include <stdint.h>

#include "framework/core/PWString.h"

class PWStringWriter {
public:
    PWStringWriter() = default;
    virtual ~PWStringWriter();

    // Appends length bytes; kPWErrAllocationFailed when memory runs out.
    virtual int Write(const void *data, int length);
    // Appends count bytes of room, zero-filled when zero is set.
    virtual int Extend(int count, bool zero);

    // Shares the collected text.
    void GetString(PWString *out) const { out->Assign(fString); }
    const PWString &String() const { return fString; }

    // Empties the collected text.
    void Clear() { fString.Clear(); }
    void AppendChar(char c) { fString.AppendChar(c); }
    void AppendInt(int64_t value) { fString.AppendInt64(value); }
    void AppendFloat(double value, int decimals) { fString.AppendFloat(value, decimals); }
    // A double quote, the text escaped as the dictionary text wants it
    // (PWString::kEscapeAll), a double quote.
    void WriteQuoted(const char *text, int length);
    void WriteQuoted(const PWString &text) { WriteQuoted(text.Text(), text.Length()); }

protected:
    PWString fString;
};
