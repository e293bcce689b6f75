// Cuts a text buffer into whitespace-separated tokens or into lines. The
// base reads one PWString; a subclass refills the buffer from elsewhere.
//
// Status: 0 while data may follow, kPWErrBadState before any text is given,
// kPWErrEndOfInput once the input is used up. A token that runs up to the
// very end of the input comes back together with the end status.
#pragma once

#include <stdint.h>

#include "framework/core/PWString.h"

class PWTextReader {
public:
    PWTextReader() = default;
    virtual ~PWTextReader();

    // Back to no text: status kPWErrBadState, empty buffer.
    virtual void Reset();
    // Called when the buffer is used up: a subclass points the buffer at the
    // next bytes (SetBuffer) or sets a non-zero status. The base has nothing
    // more: kPWErrEndOfInput. Returns the status.
    virtual int Refill();

    // Reads a shared copy of the string from its start, status 0.
    void SetText(const PWString &text);

    // The next token (token mode: ended by any byte of 0x20 or below) or line
    // (ended by CR or LF; other low bytes stay inside). Leading bytes of 0x20
    // and below are skipped, blank lines included. Returns the length (0: no
    // more) and points *out at the first byte, valid until the next read.
    int NextToken(const char **out, bool tokenMode);
    int32_t ReadInt();
    double ReadFloat();
    // The first byte of the next token, 0 when there is none.
    char ReadChar();
    // The next token or line into the string (null: skipped); returns the
    // status.
    int ReadWord(PWString *word) { return ReadInto(word, true); }
    int ReadLine(PWString *line) { return ReadInto(line, false); }
    // n raw bytes from the position into destination (null: skipped);
    // returns the status, non-zero when the input ended first.
    int Read(void *destination, int n);
    // Read without a buffer: passes over n bytes.
    int Skip(int n) { return Read(nullptr, n); }
    // The string becomes the n bytes read (fewer when the input ends first).
    int ReadString(int n, PWString *string);

    int Status() const { return fStatus; }

protected:
    // The next bytes to read, from their start; they must stay valid until
    // the next Refill or Reset.
    void SetBuffer(const char *buffer, int size);
    // Bytes copied or skipped; the status tells why it stopped short.
    int ReadBytes(void *destination, int n);
    int ReadInto(PWString *string, bool tokenMode);

    int32_t fPosition = 0;
    const char *fBuffer = nullptr;
    int32_t fSize = 0;
    int fStatus = kPWErrBadState;
    PWString fPartial;  // a token that crossed a refill
    PWString fSource;   // keeps the text of SetText alive
};
