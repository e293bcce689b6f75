/*
 * A byte string whose fText points at the shared empty text, at caller memory it borrows, or into
 * a heap PWStringBuffer whose refCount is shared by the copies. Assign shares a buffer; writes
 * copy it first unless IsWritableInPlace allows writing in place. PutKeeping does the writing. It
 * writes in place when capacity allows, lets realloc grow a private block when appending, and
 * otherwise copies into a new block, releasing the old one only after the copy, because the source
 * may lie in it. Each writer leaves fText[fLength] as 0. The counted forms carry a leading length
 * byte and hold at most 255 bytes.
 */
#include "framework/core/PWString.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "framework/core/PWTextCompare.h"
#include "framework/core/PWTextHelpers.h"

namespace {

// PWString::ToCounted's one buffer, shared by all strings.
unsigned char sCounted[256];

// Put step 5: the size of a new block for a new length L. A block that only
// replaces gets 40 bytes of slack; one that keeps old bytes grows by a quarter
// of itself and 40 bytes, at every size, so that appending n bytes copies
// O(n) of them in all. Rounded down to a multiple of 16.
int64_t BlockSize(int64_t L, bool grow)
{
    // For example, L = 100 gives 152, rounded down to 144. With grow it is 152 + 112 / 4 = 180,
    // rounded down to 176.
    int64_t size = L + 12 + 40;
    if (grow)
        size += (L + 12) / 4;
    return size & ~int64_t(15);
}

// A block for a new length L: a new one, or `resize` (a private block that
// nothing else points into) grown by the heap, which moves the bytes only when
// it cannot grow the block where it lies. On failure `resize` stays as it was.
PWStringBuffer *NewBuffer(int64_t L, bool grow, PWStringBuffer *resize = nullptr)
{
    // A negative length or one near INT32_MAX gets no block, which keeps the capacity within
    // int32_t.
    if (L < 0 || L >= INT32_MAX - 64)
        return nullptr;
    int64_t size = BlockSize(L, grow);
    if (size - 8 > INT32_MAX)
        size = (int64_t(INT32_MAX) + 8) & ~int64_t(15);
    // Realloc keeps the bytes of a resized block. On failure it leaves the block untouched, which
    // makes the retry below valid.
    PWStringBuffer *b = static_cast<PWStringBuffer *>(resize ? realloc(resize, (size_t)size) : malloc((size_t)size));
    // Where the heap cannot give the quarter more (a 32-bit process near its
    // limit), a block of the bare length may still fit.
    if (!b && grow)
        return NewBuffer(L, false, resize);
    if (!b)
        return nullptr;
    // Set again even after a realloc; the callers pass only blocks they hold alone, with refCount
    // already 1.
    b->refCount = 1;
    b->capacity = (int32_t)(size - (int64_t)sizeof(PWStringBuffer));
    return b;
}

bool Overlaps(const char *a, int64_t lengthA, const char *b, int64_t lengthB)
{
    const uintptr_t pa = (uintptr_t)a, pb = (uintptr_t)b;
    // A half-open overlap test, so zero-length ranges never overlap. For example, a at 100 with
    // length 10 and b at 105 with length 10 overlap, since 100 < 115 and 105 < 110.
    return pa < pb + (uintptr_t)lengthB && pb < pa + (uintptr_t)lengthA;
}

const char kHexDigits[] = "0123456789ABCDEF";

// memmove for the short texts most writes carry (code words, names): every
// byte is loaded before any is stored, so overlapping ranges are fine.
inline void MoveBytes(char *to, const char *from, size_t n)
{
    // Two 8-byte loads that may overlap cover any n from 8 to 16. For example, n = 12 loads bytes
    // 0..7 and 4..11.
    if (n >= 8 && n <= 16) {
        uint64_t head, tail;
        memcpy(&head, from, 8);
        memcpy(&tail, from + n - 8, 8);
        memcpy(to, &head, 8);
        memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t head, tail;
        memcpy(&head, from, 4);
        memcpy(&tail, from + n - 4, 4);
        memcpy(to, &head, 4);
        memcpy(to + n - 4, &tail, 4);
    } else if (n > 0 && n < 4) {
        // First, middle and last cover every n from 1 to 3: n = 1 touches index 0, n = 2 touches 0
        // and 1, and n = 3 touches 0, 1 and 2.
        const char first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    } else if (n > 16) {
        memmove(to, from, n);
    }
}

}  // namespace

// The one empty text shared by every empty string. Nothing ever writes to it:
// an empty string without a buffer gets a block before its first byte.
char PWString::sEmptyText[1] = {0};

// ---------------------------------------------------------------------------
// construction and assignment

PWString::PWString(const char *text) : PWString() { Put(text, -1, true); }

// Unlike the constructor above, this copies length bytes rather than writing a NUL-terminated
// text.
PWString::PWString(const char *text, int length) : PWString() { Set(text, length); }

void PWString::FreeBuffer(PWStringBuffer *buffer) { free(buffer); }

void PWString::MakeEmpty()
{
    // The fields are reset before the old buffer is released, so the object never points into a
    // block that has been freed.
    PWStringBuffer *old = fBuffer;
    fBuffer = nullptr;
    fText = sEmptyText;
    fLength = 0;
    ReleaseBuffer(old);
}

void PWString::Assign(const PWString &other)
{
    // Self-assignment is skipped; the count is raised before the old buffer is released, so
    // assigning a string that shares the same buffer never frees it.
    if (&other == this)
        return;
    PWStringBuffer *old = fBuffer;
    fBuffer = other.fBuffer;
    if (fBuffer)
        ++fBuffer->refCount;
    fText = other.fText;
    fLength = other.fLength;
    ReleaseBuffer(old);
}

void PWString::Borrow(const char *text, int length)
{
    if (!text) {
        MakeEmpty();
        return;
    }
    if (length < 0)
        length = (int)strlen(text);
    // The old buffer stays alive until the text (which may lie in it) is copied.
    PWStringBuffer *old = fBuffer;
    fBuffer = nullptr;
    fText = sEmptyText;
    fLength = 0;
    // Only non-empty, NUL-terminated text is pointed at without a copy; the caller must keep that
    // memory alive and unchanged while this string uses it.
    if (length > 0 && text[length] == 0) {
        fText = const_cast<char *>(text);
        fLength = length;
    } else {
        Put(text, length, true);
    }
    ReleaseBuffer(old);
}

// ---------------------------------------------------------------------------
// PWObject

const PWObject *PWString::Key() const { return this; }

uint32_t PWString::Hash(bool caseSensitive) const { return PWHashCountedText(fText, fLength, caseSensitive); }

int PWString::Compare(const PWObject *other, bool caseSensitive) const
{
    // A null other, or one without a key, sorts after this string. The other string's text is
    // passed to PWCompareText first.
    const PWObject *key = other ? other->Key() : nullptr;
    if (key == this)
        return 0;
    if (!key)
        return -1;  // as the root: the keyless side sorts first
    // In this system a key is always a string.
    const PWString *theirs = static_cast<const PWString *>(key);
    return PWCompareText(theirs->fText, theirs->fLength, fText, fLength, caseSensitive);
}

// ---------------------------------------------------------------------------
// reading

bool PWString::Equals(const char *text, int length) const
{
    length = PWTextLength(text, length);
    return length == fLength && (length == 0 || memcmp(text, fText, (size_t)length) == 0);
}

int PWString::CopyTo(char *buffer, int size) const
{
    if (!buffer || size <= 0)
        return 0;
    // At most size bytes are copied, including the NUL. For example, "abc" with size 2 copies "ab"
    // with no terminator and returns 2.
    const int n = size < fLength + 1 ? size : fLength + 1;
    memcpy(buffer, fText, (size_t)n);
    return n;
}

PWErrorCode PWString::Substring(int64_t start, int32_t count, PWString *target) const
{
    if (start < 0 || start > fLength)
        return kPWErrIllegalSeek;
    if (start + fLength > INT32_MAX)
        return kPWErrTooBig;
    if (!target)
        return kPWErrParameter;
    // A negative count means to the end. A count past the end is clipped, the target is still set,
    // and kPWErrUnexpectedEOF is returned. For example, length 5, start 3 and count 4 set 2 bytes.
    int64_t n = count < 0 ? fLength - start : count;
    PWErrorCode result = kPWNoErr;
    if (start + n > fLength) {
        n = fLength - start;
        result = kPWErrUnexpectedEOF;
    }
    // The whole text is shared through Assign rather than copied.
    if (start == 0 && n == fLength) {
        target->Assign(*this);
    } else {
        target->Set(fText + start, (int)n);
        // A target length other than n is reported as a failed allocation.
        if (target->Length() != n)
            return kPWErrAllocationFailed;
    }
    return result;
}

// The byte is read as signed, so a byte of 0x80 or more comes back negative; an empty string gives
// 0.
int PWString::LastChar() const { return fLength > 0 ? (int)(signed char)fText[fLength - 1] : 0; }

int PWString::FindChar(char c, int start, bool caseSensitive) const
{
    return PWFindChar(c, start, caseSensitive, fText, fLength);
}

// Returns the 1-based position of the last c among the first limit bytes, or 0. For example,
// "a/b/c" with limit 5 gives 4.
int PWString::FindLastChar(int limit, char c) const
{
    if (limit > fLength)
        limit = fLength;
    for (int i = limit; i >= 1; --i) {
        if (fText[i - 1] == c)
            return i;
    }
    return 0;
}

int PWString::CompareText(const char *text, bool caseSensitive) const
{
    return PWCompareText(text, -1, fText, fLength, caseSensitive);
}

double PWString::ToFloat() const { return PWTextToDouble(fText, fLength); }

int32_t PWString::ToInt() const { return PWTextToInt(fText, fLength); }

void PWString::SetCounted(const unsigned char *counted)
{
    if (!counted)
        MakeEmpty();
    else
        Set(reinterpret_cast<const char *>(counted) + 1, counted[0]);
}

int PWString::CopyToCounted(unsigned char *buffer, int maximum) const
{
    if (!buffer)
        return 0;
    // n is clamped to 0..min(maximum, 255). The buffer needs n + 1 bytes and gets no NUL.
    int n = fLength;
    if (n > maximum)
        n = maximum;
    if (n > 255)
        n = 255;
    if (n < 0)
        n = 0;
    buffer[0] = (unsigned char)n;
    memcpy(buffer + 1, fText, (size_t)n);
    return n;
}

const unsigned char *PWString::ToCounted() const
{
    // Every string writes into the same static buffer, so each call overwrites the result of the
    // last one. Text longer than 255 bytes is cut to 255.
    const int n = fLength < 255 ? fLength : 255;
    sCounted[0] = (unsigned char)n;
    memcpy(sCounted + 1, fText, (size_t)n);
    return sCounted;
}

int PWString::CompareCounted(const unsigned char *counted, bool caseSensitive) const
{
    // A null counted text compares as the empty text.
    if (!counted)
        return PWCompareText(fText, fLength, "", 0, caseSensitive);
    return PWCompareText(fText, fLength, reinterpret_cast<const char *>(counted) + 1, counted[0], caseSensitive);
}

// ---------------------------------------------------------------------------
// writing

bool PWString::PutKeeping(const char *text, int n, bool replace, PWStringBuffer **keep)
{
    // A null text with n > 0 reserves n bytes and counts them in the length without writing them.
    // Clear, GetBuffer and AppendFormatV use this to get room.
    if (n < 0)
        n = text ? (int)strlen(text) : 0;
    // Appending nothing changes nothing; replacing with nothing empties the string.
    if (n == 0) {
        if (replace)
            MakeEmpty();
        return true;
    }
    const int64_t start = replace ? 0 : fLength;
    const int64_t L = start + n;
    if (L >= INT32_MAX)
        return false;
    // Strictly less, so one byte is left for the NUL at fText[L].
    if (IsWritableInPlace() && L + 1 < Capacity()) {
        if (text)
            MoveBytes(fText + start, text, (size_t)n);
    } else if (start > 0 && fBuffer && fBuffer->refCount == 1 && fText == fBuffer->Bytes() && !(keep && !*keep) &&
               !(text && Overlaps(text, n, fText, Capacity()))) {
        // Appending to a private block that nothing else reads: the heap may
        // grow it in place rather than copy the text.
        PWStringBuffer *b = NewBuffer(L, true, fBuffer);
        if (!b)
            return false;
        fBuffer = b;
        fText = b->Bytes();
        if (text)
            MoveBytes(fText + start, text, (size_t)n);
    } else {
        // A block that keeps old bytes gets the extra quarter; a pure replacement does not.
        PWStringBuffer *b = NewBuffer(L, start > 0);
        if (!b)
            return false;
        char *bytes = b->Bytes();
        if (start > 0)
            memcpy(bytes, fText, (size_t)start);
        // The source may lie in the old buffer, which is released only now.
        if (text)
            MoveBytes(bytes + start, text, (size_t)n);
        PWStringBuffer *old = fBuffer;
        fBuffer = b;
        fText = bytes;
        // The first time, the old buffer is handed to the caller in *keep rather than released, so
        // a source inside it stays valid across later PutKeeping calls; once *keep is set, later
        // old buffers are released as usual.
        if (keep && !*keep)
            *keep = old;
        else
            ReleaseBuffer(old);
    }
    // With a null text, the new bytes between start and L keep whatever the block held.
    fLength = (int32_t)L;
    fText[L] = 0;
    return true;
}

bool PWString::MakeWritable()
{
    if (IsWritableInPlace())
        return true;
    // Rewriting the whole text into a new private block copies it before the shared or borrowed
    // source is released.
    return PutKeeping(fText, fLength, true, nullptr);
}

void PWString::Append(const PWString *other)
{
    if (other)
        Put(other->fText, other->fLength, false);
}

void PWString::AppendChar(char c)
{
    // The fast path writes the byte and the NUL directly, with the same room rule as PutKeeping.
    if (IsWritableInPlace() && fLength + 2 < Capacity()) {
        fText[fLength++] = c;
        fText[fLength] = 0;
    } else {
        Put(&c, 1, false);
    }
}

void PWString::PutInt64(int64_t value, bool replace)
{
    char buf[32];
    const int n = PWInt64ToText(value, buf);
    Put(buf, n, replace);
}

void PWString::AppendFloat(double value, int decimals)
{
    char buf[kPWFloatTextRoom];
    const int n = PWFloatToText(value, decimals, buf);
    Put(buf, n, false);
}

void PWString::SetFloat(double value, int decimals)
{
    // Clear(10) reserves some room before the number is appended, so the append can happen in
    // place.
    Clear(10);
    AppendFloat(value, decimals);
}

void PWString::AppendFourCC(uint32_t code)
{
    char buf[8];
    const int n = PWFourCCToText(code, buf, false);
    Put(buf, n, false);
}

void PWString::AppendHexPair(char high, char low)
{
    // A byte that is not a hex digit counts as 0. For example, ('4','1') appends 0x41, and
    // ('G','1') appends 0x01.
    const int h = PWHexDigitValue((unsigned char)high), l = PWHexDigitValue((unsigned char)low);
    AppendChar((char)(((h < 0 ? 0 : h) << 4) | (l < 0 ? 0 : l)));
}

// Writes [h:]m[m]:ss[.d[d]]. For example, 3725.5 becomes 3725.50999, giving h 1, m 2, sec 5 and f
// about 0.51, and the output "1:02:05.5". And 65 gives "1:05".
void PWString::AppendDuration(double s)
{
    char buf[48];
    int n = 0;
    if (s < 0) {
        buf[n++] = '-';
        s = -s;
    }
    // Beyond a million hours (and for NaN) the count is held at that.
    if (!(s <= 3.6e9))
        s = 3.6e9;
    // The small bias lets values just under a hundredth reach it before the parts are cut off.
    s += 0.00999;
    const int64_t h = (int64_t)(s / 3600.0);
    s -= (double)h * 3600.0;
    const int m = (int)(s / 60.0);
    s -= m * 60.0;
    const int sec = (int)s;
    const double f = s - sec;
    if (h > 0) {
        n += PWInt64ToText(h, buf + n);
        buf[n++] = ':';
    }
    // Minutes get a tens digit only after hours, or when they are 10 or more.
    if (h > 0 || m > 9)
        buf[n++] = (char)('0' + m / 10);
    buf[n++] = (char)('0' + m % 10);
    buf[n++] = ':';
    buf[n++] = (char)('0' + sec / 10);
    buf[n++] = (char)('0' + sec % 10);
    if (f >= 0.01) {
        buf[n++] = '.';
        const double tenths = f * 10.0;
        const int d1 = (int)tenths;
        buf[n++] = (char)('0' + d1);
        const double rest = tenths - d1;
        if (rest >= 0.1)
            buf[n++] = (char)('0' + (int)(rest * 10.0));
    }
    Put(buf, n, false);
}

int PWString::AppendFormat(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The result is the new length on success and an error code otherwise.
    const int result = AppendFormatV(format, args);
    va_end(args);
    return result;
}

int PWString::AppendFormatV(const char *format, va_list args)
{
    if (!format)
        return fLength;
    const int old = fLength;
    int result = 0;
    int needed = -1;  // the result's length, once the run time has told it
    // A string with no buffer first gets 150 reserved bytes, which count in fLength until
    // vsnprintf fills them or the length is restored below.
    if (!fBuffer && !PutKeeping(nullptr, 150, false, nullptr))
        return kPWErrAllocationFailed;
    for (;;) {
        // vsnprintf writes straight into fText, so the block must be private first.
        if (!MakeWritable()) {
            result = kPWErrAllocationFailed;
            break;
        }
        // Room is measured from the old length, so bytes that were reserved but not yet filled are
        // written over.
        const int64_t room = (int64_t)Capacity() - old - 1;
        if (room > 10 && needed < room) {
            va_list copy;
            // args may be walked more than once across passes, so each vsnprintf gets its own
            // copy.
            va_copy(copy, args);
            const int r = vsnprintf(fText + old, (size_t)room, format, copy);
            va_end(copy);
            // r must be below room so that the NUL fits as well.
            if (r >= 0 && r < room) {
                fLength = old + r;
                fText[fLength] = 0;
                return fLength;
            }
            if (r < 0) {
                result = kPWErrParameter;
                break;
            }
            needed = r;
        }
        // Grow by 1000 bytes at a time, as the original loop does; formatting
        // again is pointless until the known result fits.
        if (!PutKeeping(nullptr, 1000, false, nullptr)) {
            result = kPWErrAllocationFailed;
            break;
        }
    }
    // On failure, the length drops back to the old one, so reserved bytes never remain as text.
    if (fLength != old) {
        fLength = old;
        fText[old] = 0;
    }
    return result;
}

void PWString::AppendEscaped(const char *text, int n, int flags)
{
    if (!text)
        return;
    if (n < 0)
        n = (int)strlen(text);
    PWStringBuffer *keep = nullptr;  // the text may lie in this string
    char block[256];
    int used = 0;
    // Flag 0x08 or 0x10 turns tab, newline, form feed and return into two-character letter
    // escapes. 0x04 escapes '"' and backslash. 0x10 writes NUL as "\0" and other bytes below 0x20
    // or from 0x80 as "\xHH". For example, byte 0x07 with 0x10 becomes "\x07", and with only 0x08
    // it is copied unchanged.
    for (int i = 0; i < n; ++i) {
        // Output goes through a stack block that is flushed while at least 8 bytes are free; no
        // input byte writes more than 4.
        if (sizeof block - used < 8) {
            PutKeeping(block, used, false, &keep);
            used = 0;
        }
        const unsigned char c = (unsigned char)text[i];
        char esc = 0;
        if (flags & 0x18) {
            switch (c) {
            case '\t': esc = 't'; break;
            case '\n': esc = 'n'; break;
            case '\f': esc = 'f'; break;
            case '\r': esc = 'r'; break;
            default: break;
            }
        }
        if (!esc && (flags & 0x04) && (c == '"' || c == '\\'))
            esc = (char)c;
        if (esc) {
            block[used++] = '\\';
            block[used++] = esc;
        } else if ((flags & 0x10) && c == 0) {
            block[used++] = '\\';
            block[used++] = '0';
        } else if ((flags & 0x10) && (c < 0x20 || c >= 0x80)) {
            block[used++] = '\\';
            block[used++] = 'x';
            block[used++] = kHexDigits[c >> 4];
            block[used++] = kHexDigits[c & 15];
        } else {
            block[used++] = (char)c;
        }
    }
    if (used > 0)
        PutKeeping(block, used, false, &keep);
    // Releases the buffer that held the source text, if a flush replaced it.
    ReleaseBuffer(keep);
}

void PWString::AppendUnescaped(const char *text, int n, bool skipToFirstQuote)
{
    if (!text)
        return;
    if (n < 0)
        n = (int)strlen(text);
    int i = 0;
    // Reading starts just after the first quote; with no quote nothing is appended.
    if (skipToFirstQuote) {
        const void *q = memchr(text, '"', (size_t)n);
        i = q ? (int)((const char *)q - text) + 1 : n;
    }
    PWStringBuffer *keep = nullptr;  // the text may lie in this string
    char block[256];
    int used = 0;
    while (i < n) {
        if (sizeof block - used < 9) {
            PutKeeping(block, used, false, &keep);
            used = 0;
        }
        const unsigned char c = (unsigned char)text[i];
        // With the skip, `"ab" x "cd"` yields "abcd": the text between a closing quote and the
        // next opening quote is dropped.
        if (c == '"') {
            // The end of a quoted section: skip to just after the next quote.
            const void *q = memchr(text + i + 1, '"', (size_t)(n - i - 1));
            i = q ? (int)((const char *)q - text) + 1 : n;
            continue;
        }
        // Bytes of 0x80 or more are dropped, not copied.
        if (c >= 0x80) {
            ++i;
            continue;
        }
        // A backslash in the last byte is kept as a plain byte.
        if (c != '\\' || i + 1 >= n) {
            block[used++] = (char)c;
            ++i;
            continue;
        }
        const char e = text[i + 1];
        char out = 0;
        bool known = true;
        switch (e) {
        case '"': out = '"'; break;
        case '\\': out = '\\'; break;
        case '0': out = 0; break;
        case 'f': out = '\f'; break;
        case 'n': out = '\n'; break;
        case 'r': out = '\r'; break;
        case 't': out = '\t'; break;
        default: known = false; break;
        }
        // \x needs both digits present, at i+2 and i+3; otherwise it is handled as an unknown
        // escape.
        const int high = (e == 'x' || e == 'X') && i + 3 < n ? PWHexDigitValue((unsigned char)text[i + 2]) : -1;
        const int low = high >= 0 ? PWHexDigitValue((unsigned char)text[i + 3]) : -1;
        if (known) {
            // "\0" puts a real NUL byte inside the text.
            block[used++] = out;
            i += 2;
        } else if (low >= 0) {
            block[used++] = (char)((high << 4) | low);
            i += 4;
        } else {
            // An unknown escape: the backslash stays, the next byte is read anew.
            block[used++] = '\\';
            ++i;
        }
    }
    if (used > 0)
        PutKeeping(block, used, false, &keep);
    ReleaseBuffer(keep);
}

// ---------------------------------------------------------------------------
// changing in place

void PWString::Clear(int room)
{
    // A sole-owned buffer is kept when it has room and is less than 100000 bytes larger than asked
    // for; otherwise a fresh block of about room bytes replaces it.
    if (room > 0 && fBuffer && fBuffer->refCount == 1 && room + 1 < fBuffer->capacity &&
        fBuffer->capacity - room < 100000) {
        fText[0] = 0;
        fLength = 0;
        return;
    }
    MakeEmpty();
    // Reserving room counts it in the length, so the length is reset to 0 afterwards.
    if (room > 0 && PutKeeping(nullptr, room, true, nullptr)) {
        fText[0] = 0;
        fLength = 0;
    }
}

char *PWString::GetBuffer(int n)
{
    // For n <= 0, the shared empty text comes back, and the caller must not write to it.
    if (n <= 0) {
        MakeEmpty();
        return fText;
    }
    // The old text is replaced: the n bytes returned have unspecified contents, and the length is
    // n.
    if (!PutKeeping(nullptr, n, true, nullptr))
        return nullptr;
    return fText;
}

char *PWString::ResizeBuffer(int n)
{
    if (n <= 0) {
        MakeEmpty();
        return fText;
    }
    if (n >= INT32_MAX - 64)
        return nullptr;
    // The block gets exactly n + 1 bytes with no slack, so the next append will grow it.
    const size_t size = sizeof(PWStringBuffer) + (size_t)n + 1;
    PWStringBuffer *b;
    if (fBuffer && fBuffer->refCount == 1 && fText == fBuffer->Bytes()) {
        // Large blocks grow and shrink without a copy where the heap allows.
        b = static_cast<PWStringBuffer *>(realloc(fBuffer, size));
        if (!b)
            return nullptr;
    } else {
        b = static_cast<PWStringBuffer *>(malloc(size));
        if (!b)
            return nullptr;
        b->refCount = 1;
        // Keeps the first min(fLength, n) bytes; any bytes past the old length are left unset.
        memcpy(b->Bytes(), fText, (size_t)(fLength < n ? fLength : n));
        ReleaseBuffer(fBuffer);
    }
    b->capacity = n + 1;
    fBuffer = b;
    fText = b->Bytes();
    fLength = n;
    fText[n] = 0;
    return fText;
}

char *PWString::GetWritableText() { return MakeWritable() ? fText : nullptr; }

void PWString::SetAt(int position, char c)
{
    // Positions are 1-based: 1..fLength.
    if (position < 1 || position > fLength || !MakeWritable())
        return;
    fText[position - 1] = c;
}

int PWString::Chop(int n)
{
    if (n <= 0)
        return 0;
    const int old = fLength;
    // Returns how far n went past the length. For example, "abc" with Chop(5) returns 2, and
    // Chop(3) returns 0; an empty string always returns 0.
    if (n >= old) {
        MakeEmpty();
        return (old > 0 && n > old) ? n - old : 0;
    }
    if (IsWritableInPlace()) {
        fLength = old - n;
        fText[fLength] = 0;
    } else {
        // Shared or borrowed text is copied into a shorter private copy rather than cut in place.
        Set(fText, old - n);
    }
    return 0;
}

int PWString::Replace(int start, int count, const char *text, int m)
{
    if (m < 0)
        m = text ? (int)strlen(text) : 0;
    const int old = fLength;
    // start is clamped to 0..old and count to 0..old-start; the return value is the change in
    // length, and 0 on failure. For example, "hello" with Replace(1, 3, "EY", -1) gives "hEYo" and
    // returns -1.
    if (start < 0)
        start = 0;
    if (start > old)
        start = old;
    if (count < 0)
        count = 0;
    if (count > old - start)
        count = old - start;
    if (m == 0) {
        if (count == 0)
            return 0;
        // A cut from the front of borrowed text only moves the pointer forward.
        if (start == 0 && !fBuffer) {
            // Borrowed text: the pointer moves on, nothing is copied.
            fText += count;
            fLength -= count;
            return -count;
        }
        if (start + count == old) {
            Chop(count);
            return -count;
        }
    }
    const int64_t L = (int64_t)old - count + m;
    if (L >= INT32_MAX)
        return 0;
    const int tail = old - start - count;
    if (!IsWritableInPlace() || L + 1 >= Capacity()) {
        // Keeps old bytes unless the whole text is replaced: grow by a quarter.
        PWStringBuffer *b = NewBuffer(L, old - count > 0);
        if (!b)
            return 0;
        char *bytes = b->Bytes();
        memcpy(bytes, fText, (size_t)start);
        memcpy(bytes + start + m, fText + start + count, (size_t)tail);
        if (text)
            memcpy(bytes + start, text, (size_t)m);
        PWStringBuffer *oldBuffer = fBuffer;
        fBuffer = b;
        fText = bytes;
        ReleaseBuffer(oldBuffer);
    } else {
        // In place; new text that lies in this very buffer is set aside first.
        const char *src = text;
        char local[256];
        char *heap = nullptr;
        // In place, a new text that lies in this buffer would be moved by the memmove, so it is
        // copied aside first: into a stack buffer up to 256 bytes, and onto the heap beyond that.
        if (text && m > 0 && Overlaps(text, m, fText, Capacity())) {
            if (m <= (int)sizeof local) {
                src = local;
            } else {
                heap = static_cast<char *>(malloc((size_t)m));
                if (!heap)
                    return 0;
                src = heap;
            }
            memcpy(const_cast<char *>(src), text, (size_t)m);
        }
        // memmove, because the tail moves within the same block.
        memmove(fText + start + m, fText + start + count, (size_t)tail);
        if (src)
            memcpy(fText + start, src, (size_t)m);
        free(heap);
    }
    fLength = (int32_t)L;
    fText[L] = 0;
    return (int)(L - old);
}

void PWString::InsertFill(int position, char c, int n)
{
    if (n <= 0)
        return;
    if (position < 0)
        position = 0;
    if (position > fLength)
        position = fLength;
    // A null text opens a gap of n bytes, which are filled only if all of them were inserted. For
    // example, "ab" with InsertFill(1, '-', 3) gives "a---b".
    if (Replace(position, 0, nullptr, n) == n)
        memset(fText + position, (unsigned char)c, (size_t)n);
}

int PWString::ReplaceAll(const char *pattern, const char *replacement, bool caseSensitive, bool wholeWord)
{
    const int patternLength = PWTextLength(pattern, -1);
    if (patternLength == 0)
        return 0;
    // PWFindText answers with a 1-based position, and 0 when there is no match.
    int pos = PWFindText(pattern, patternLength, 0, caseSensitive, fText, fLength, wholeWord);
    if (!pos)
        return 0;
    const int replacementLength = PWTextLength(replacement, -1);
    // The old text stays alive (and unchanged) while the new one is built.
    PWStringBuffer *keep = fBuffer;
    if (keep)
        ++keep->refCount;
    const char *oldText = fText;
    const int oldLength = fLength;
    Clear(oldLength);
    int from = 0, count = 0;
    while (pos) {
        const int at = pos - 1;
        Append(oldText + from, at - from);
        Append(replacement, replacementLength);
        // The search resumes after the match, so matches never overlap.
        from = at + patternLength;
        ++count;
        pos = PWFindText(pattern, patternLength, from, caseSensitive, oldText, oldLength, wholeWord);
    }
    Append(oldText + from, oldLength - from);
    ReleaseBuffer(keep);
    return count;
}

int PWString::ReplaceChar(char oldChar, char newChar)
{
    const char *first = fLength > 0 ? static_cast<const char *>(memchr(fText, oldChar, (size_t)fLength)) : nullptr;
    if (!first)
        return 0;
    int i = (int)(first - fText);
    int count = 0;
    // With equal characters, the matches are only counted and no private copy is made.
    if (oldChar == newChar) {
        for (; i < fLength; ++i)
            count += fText[i] == oldChar;
        return count;
    }
    if (!MakeWritable())
        return 0;
    for (; i < fLength; ++i) {
        if (fText[i] == oldChar) {
            fText[i] = newChar;
            ++count;
        }
    }
    return count;
}

int PWString::RemoveChars(int low, int high)
{
    auto goes = [low, high](char c) {
        // The bounds are compared with signed bytes. For example, low -128 and high -1 remove
        // every byte of 0x80 or more.
        const int v = (signed char)c;
        return v >= low && v <= high;
    };
    int i = 0;
    // The scan finds the first byte to remove before the text is copied, so a string with nothing
    // to remove is never copied.
    while (i < fLength && !goes(fText[i]))
        ++i;
    if (i == fLength || !MakeWritable())
        return 0;
    // Kept bytes are packed toward the front in one pass, and out trails i.
    int out = i;
    for (; i < fLength; ++i) {
        if (!goes(fText[i]))
            fText[out++] = fText[i];
    }
    const int removed = fLength - out;
    fLength = out;
    fText[out] = 0;
    return removed;
}

void PWString::Trim()
{
    const unsigned char *t = reinterpret_cast<const unsigned char *>(fText);
    int lead = 0;
    // Any byte up to 32 (space and the control bytes) is trimmed; bytes of 0x80 or more are read
    // unsigned and kept.
    while (lead < fLength && t[lead] <= 32)
        ++lead;
    if (lead == fLength) {
        if (fLength > 0)
            MakeEmpty();
        return;
    }
    int end = fLength;
    while (end > lead && t[end - 1] <= 32)
        --end;
    if (lead == 0 && end == fLength)
        return;
    Set(fText + lead, end - lead);
}

void PWString::ToLower()
{
    int i = 0;
    // Only ASCII letters change; the first scan avoids a private copy when there is none.
    while (i < fLength && !(fText[i] >= 'A' && fText[i] <= 'Z'))
        ++i;
    if (i == fLength || !MakeWritable())
        return;
    for (; i < fLength; ++i) {
        if (fText[i] >= 'A' && fText[i] <= 'Z')
            fText[i] = (char)(fText[i] + 32);
    }
}

void PWString::ToUpper()
{
    int i = 0;
    // Only ASCII letters change; the first scan avoids a private copy when there is none.
    while (i < fLength && !(fText[i] >= 'a' && fText[i] <= 'z'))
        ++i;
    if (i == fLength || !MakeWritable())
        return;
    for (; i < fLength; ++i) {
        if (fText[i] >= 'a' && fText[i] <= 'z')
            fText[i] = (char)(fText[i] - 32);
    }
}
