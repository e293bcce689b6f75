/*
 * Cuts a reader's buffer into tokens, lines or raw byte runs, and calls the virtual Refill for
 * more bytes whenever the buffer runs out. SetText keeps the string in fSource and uses it as the
 * only buffer; a subclass instead calls SetBuffer from Refill for each new chunk. ReadInt,
 * ReadFloat, ReadChar and ReadInto all parse what NextToken returns, and Read and ReadString go
 * through ReadBytes. Every read loop stops as soon as fStatus is non-zero.
 */
#include "framework/core/PWTextReader.h"

#include <string.h>

#include "framework/core/PWTextHelpers.h"

PWTextReader::~PWTextReader() = default;

void PWTextReader::Reset()
{
    fStatus = kPWErrBadState;
    fPosition = 0;
    fBuffer = nullptr;
    fSize = 0;
}

int PWTextReader::Refill()
{
    fStatus = kPWErrEndOfInput;
    return fStatus;
}

void PWTextReader::SetBuffer(const char *buffer, int size)
{
    fBuffer = buffer;
    // A null buffer or a size of zero or less leaves an empty buffer, so the next read goes
    // straight to Refill.
    fSize = buffer && size > 0 ? size : 0;
    fPosition = 0;
}

void PWTextReader::SetText(const PWString &text)
{
    fSource.Assign(text);
    SetBuffer(fSource.Text(), fSource.Length());
    // SetBuffer leaves the status alone, so this line is what moves the reader out of Reset's bad
    // state.
    fStatus = 0;
}

namespace {

inline bool EndsToken(unsigned char c, bool tokenMode)
{
    return c == '\r' || c == '\n' || (tokenMode && c <= 0x20);
}

}  // namespace

int PWTextReader::NextToken(const char **out, bool tokenMode)
{
    *out = "";
    // Skip the blanks, refilling as often as needed.
    for (;;) {
        if (fStatus != 0)
            return 0;
        // Blanks are skipped the same way in line mode, so empty lines never come back as empty
        // results.
        while (fPosition < fSize && (unsigned char)fBuffer[fPosition] <= 0x20)
            ++fPosition;
        if (fPosition < fSize)
            break;
        Refill();
    }
    const int32_t start = fPosition;
    while (fPosition < fSize && !EndsToken((unsigned char)fBuffer[fPosition], tokenMode))
        ++fPosition;
    if (fPosition < fSize) {
        *out = fBuffer + start;
        ++fPosition;  // the ending byte is consumed
        // The length leaves out the ending byte. For "12 3" in token mode this returns 2, and the
        // position is left on the '3'.
        return fPosition - 1 - start;
    }
    // The buffer ended inside the token: go on in the partial-token string.
    fPartial.Set(fBuffer + start, fPosition - start);
    for (;;) {
        Refill();
        if (fStatus != 0)
            break;
        const int32_t from = fPosition;
        while (fPosition < fSize && !EndsToken((unsigned char)fBuffer[fPosition], tokenMode))
            ++fPosition;
        fPartial.Append(fBuffer + from, fPosition - from);
        if (fPosition < fSize) {
            ++fPosition;
            break;
        }
    }
    *out = fPartial.Text();
    return fPartial.Length();
}

int32_t PWTextReader::ReadInt()
{
    const char *token;
    const int n = NextToken(&token, true);
    return PWTextToInt(token, n);
}

double PWTextReader::ReadFloat()
{
    const char *token;
    const int n = NextToken(&token, true);
    return PWTextToDouble(token, n);
}

char PWTextReader::ReadChar()
{
    const char *token;
    return NextToken(&token, true) > 0 ? token[0] : 0;
}

int PWTextReader::ReadInto(PWString *string, bool tokenMode)
{
    const char *token;
    const int n = NextToken(&token, tokenMode);
    if (string)
        string->Set(token, n);
    return fStatus;
}

int PWTextReader::ReadBytes(void *destination, int n)
{
    char *d = (char *)destination;
    int done = 0;
    while (done < n && fStatus == 0) {
        if (fPosition >= fSize) {
            Refill();
            continue;
        }
        // take is the smaller of the bytes still wanted and the bytes still buffered. For example,
        // with n=10, done=4 and 3 bytes buffered, take is 3 and the next pass refills.
        const int take = n - done < fSize - fPosition ? n - done : fSize - fPosition;
        if (d)
            memcpy(d + done, fBuffer + fPosition, (size_t)take);
        fPosition += take;
        done += take;
    }
    return done;
}

int PWTextReader::Read(void *destination, int n)
{
    ReadBytes(destination, n);
    return fStatus;
}

int PWTextReader::ReadString(int n, PWString *string)
{
    if (!string)
        return Read(nullptr, n);
    // A negative count reads nothing, but the string is still resized to empty.
    if (n < 0)
        n = 0;
    char *text = string->GetBuffer(n);
    if (!text)
        return kPWErrAllocationFailed;
    const int got = ReadBytes(text, n);
    // Never leave unread bytes in the string.
    if (got < n)
        string->Chop(n - got);
    return fStatus;
}
