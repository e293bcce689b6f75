// PWString: the one text type of the system. It holds bytes
// (UTF-8 by convention, but any bytes, NUL included) always followed by a
// terminating NUL. Copies share one heap buffer with a plain reference count;
// the first write gives the writer a private buffer (copy on write).
//
// A PWString and every string sharing its buffer belong to one thread at a
// time: hand strings between threads by copying their text.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWObject.h"

#if defined(__MINGW32__)
#define PW_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define PW_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PW_PRINTF_FORMAT(fmt, args)
#endif

// One block from the C heap: count, capacity (block size minus these two
// words: the room for the bytes and the NUL), then the bytes.
struct PWStringBuffer {
    int32_t refCount;
    int32_t capacity;
    // `capacity` bytes follow.
    char *Bytes() { return reinterpret_cast<char *>(this) + sizeof(PWStringBuffer); }
};
static_assert(sizeof(PWStringBuffer) == 8, "two header words");

class PWString : public PWObject {
public:
    // ---- construction and assignment ----
    // Inline: strings are made and dropped everywhere.
    PWString() : fBuffer(nullptr), fText(sEmptyText), fLength(0) {}
    PWString(const char *text);  // a copy of NUL-terminated text (null: empty)
    PWString(const char *text, int length);  // a copy of length bytes (Set)
    PWString(const PWString &other) : fBuffer(other.fBuffer), fText(other.fText), fLength(other.fLength)
    {
        if (fBuffer)
            ++fBuffer->refCount;
    }
    ~PWString() override { ReleaseBuffer(fBuffer); }

    PWString &operator=(const PWString &other) { Assign(other); return *this; }
    PWString &operator=(const char *text) { Put(text, -1, true); return *this; }

    void Assign(const PWString &other);
    // Replaces the contents by length bytes; a negative length empties.
    void Set(const char *text, int length) { PutKeeping(text, length < 0 ? 0 : length, true, nullptr); }
    // Points at caller text without copying when text[length] is NUL (length
    // -1 measures); otherwise copies. The caller's text must outlive the
    // string or its next write.
    void Borrow(const char *text, int length);

    // ---- PWObject ----
    const PWObject *Key() const override;
    uint32_t Hash(bool caseSensitive) const override;
    int Compare(const PWObject *other, bool caseSensitive) const override;

    // ---- reading ----
    const char *Text() const { return fText; }
    int Length() const { return fLength; }
    bool IsEmpty() const { return fLength == 0; }
    // The byte at 0-based index (no bounds check; index Length() is the NUL).
    char operator[](int index) const { return fText[index]; }
    // Room of the buffer for bytes and NUL (0 without a buffer).
    int Capacity() const { return fBuffer ? fBuffer->capacity : 0; }
    // The buffer's reference count (0 without a buffer).
    int RefCount() const { return fBuffer ? fBuffer->refCount : 0; }
    bool SharesBufferWith(const PWString &other) const { return fBuffer && fBuffer == other.fBuffer; }
    bool Equals(const char *text, int length = -1) const;

    // Copies min(size, Length() + 1) bytes; a smaller buffer gets no NUL.
    // Returns the number of bytes copied.
    int CopyTo(char *buffer, int size) const;
    // Copies a range into target: count -1 means the rest. Errors in order:
    // kPWErrIllegalSeek (start outside 0..Length), kPWErrTooBig (start +
    // Length overflows 32 bits), kPWErrParameter (no target); a range cut at
    // the end is copied and gives kPWErrUnexpectedEOF. The whole string is
    // shared, any other range copied.
    PWErrorCode Substring(int64_t start, int32_t count, PWString *target) const;
    // The last byte as a signed value, 0 for the empty string.
    int LastChar() const;
    // 1-based position of the first byte at or after the 0-based start, 0: none.
    int FindChar(char c, int start, bool caseSensitive) const;
    // 1-based position of the last byte at or before the 1-based limit.
    int FindLastChar(int limit, char c) const;
    int FindLastChar(char c) const { return FindLastChar(fLength, c); }
    // PWCompareText of the NUL-terminated text against this string (text first).
    int CompareText(const char *text, bool caseSensitive) const;
    double ToFloat() const;
    int32_t ToInt() const;

    // Byte-counted text: a length byte, then the bytes.
    void SetCounted(const unsigned char *counted);
    // Writes min(Length, maximum, 255) as the length byte, then the bytes;
    // returns that count.
    int CopyToCounted(unsigned char *buffer, int maximum) const;
    // Up to 255 bytes in one static buffer shared by all strings.
    const unsigned char *ToCounted() const;
    // PWCompareText of this string against the counted text.
    int CompareCounted(const unsigned char *counted, bool caseSensitive) const;

    // ---- writing ----
    // The central write: length bytes of text (negative: NUL-terminated; null
    // text: the bytes are left unspecified) replace the contents or are
    // appended.
    void Put(const char *text, int length, bool replace) { PutKeeping(text, length, replace, nullptr); }
    // Appends another string (null adds nothing).
    void Append(const PWString *other);
    void Append(const PWString &other) { Append(&other); }
    // Appends length bytes; a length of 0 or less adds nothing.
    void Append(const char *text, int length)
    {
        if (length > 0)
            PutKeeping(text, length, false, nullptr);
    }
    // Appends NUL-terminated text.
    void Append(const char *text) { Put(text, -1, false); }
    // Passed straight to Put: -1 appends NUL-terminated text.
    void AppendText(const char *text, int length = -1) { Put(text, length, false); }
    void AppendChar(char c);
    void PutInt64(int64_t value, bool replace);
    void SetInt64(int64_t value) { PutInt64(value, true); }
    void AppendInt64(int64_t value) { PutInt64(value, false); }
    void AppendFloat(double value, int decimals);
    void SetFloat(double value, int decimals);
    void AppendFourCC(uint32_t code);
    // Appends the byte that two hexadecimal digits spell (either case; a
    // character that is no hexadecimal digit counts as 0).
    void AppendHexPair(char high, char low);
    // Minutes and seconds with hundredths cut to at most two digits: 65.5
    // gives 1:05.5, 3725 gives 1:02:05.
    void AppendDuration(double seconds);
    // printf through the C run time's vsnprintf, formatting straight into
    // the string's block: as with snprintf, no argument may point into this
    // string's own text (a copy that shares the buffer is fine). Returns the
    // new length, or a negative PWErrorCode (nothing appended) when the run
    // time reports an encoding error (kPWErrParameter) or memory runs out.
    int AppendFormat(const char *format, ...) PW_PRINTF_FORMAT(2, 3);
    int AppendFormatV(const char *format, va_list args);
    // Escaping flags: 0x08 or 0x10 turn tab, line feed, form feed and
    // carriage return into \t \n \f \r; 0x04 escapes a double quote and a
    // backslash; 0x10 writes NUL as \0 and other bytes below 0x20 and bytes of
    // 0x80 and above as \xHH. The dictionary writer uses 0x1C.
    enum { kEscapeQuotes = 0x04, kEscapeControls = 0x08, kEscapeBinary = 0x10, kEscapeAll = 0x1C };
    void AppendEscaped(const char *text, int length, int flags);
    // Reads back what AppendEscaped wrote; quoted sections are joined, a raw
    // byte of 0x80 or above is dropped.
    void AppendUnescaped(const char *text, int length, bool skipToFirstQuote);
    // Decodes the text (UTF-8, composed) into at most n - 1 UTF-16 units and
    // a terminating zero unit; returns the units written before it. n <= 0
    // writes nothing.
    int CopyToUTF16(uint16_t *buffer, int n) const;
    // UTF-16 units (count -1: up to a zero unit) appended as UTF-8
    // (PWEncodeUTF8); returns the bytes appended.
    int AppendUTF16(const uint16_t *units, int count);
#if defined(_WIN32)
    int AppendUTF16(const wchar_t *units, int count);
    int AppendUTF16(decltype(nullptr), int) { return 0; }
#endif
    // Bytes of any encoding of PWTextEncoding.h appended as
    // UTF-8: byte-order marks detected (1, 2) and dropped; UTF-8 appended
    // unchecked; code pages and UTF-16 converted. A count of 0 or less, or an
    // unknown encoding, appends nothing.
    void AppendEncoded(const void *bytes, int count, int encoding);

    // ---- changing in place ----
    // Empties the string; room > 0 keeps (or makes) a private block for at
    // least that many bytes.
    void Clear(int room = 0);
    // Makes the string exactly n unspecified bytes long in a private buffer
    // and returns the writable text (null when memory runs out).
    char *GetBuffer(int n);
    // Makes the string n bytes long keeping its first bytes (up to n), in a
    // private buffer with room for exactly n; a buffer of its own is resized
    // where it lies when the heap can. Returns the writable text, or null when
    // memory runs out (the string is then unchanged).
    char *ResizeBuffer(int n);
    // Makes the string writable in place and returns its text.
    char *GetWritableText();
    // 1-based; positions outside 1..Length are ignored.
    void SetAt(int position, char c);
    // Removes the last n bytes; returns 0, or n minus the old length when n
    // exceeds a non-empty string's length.
    int Chop(int n);
    void DropPrefix(int n) { Replace(0, n, nullptr, 0); }
    void Prepend(const PWString &other) { Replace(0, 0, other.fText, other.fLength); }
    void InsertAt(int position, const PWString &other) { Replace(position, 0, other.fText, other.fLength); }
    // Replaces count bytes at the 0-based start by length bytes of text (-1:
    // NUL-terminated; null text: unspecified bytes); returns new minus old
    // length.
    int Replace(int start, int count, const char *text, int length);
    void InsertFill(int position, char c, int n);
    // Replaces every non-overlapping occurrence; returns their number. An
    // empty or null pattern replaces nothing.
    int ReplaceAll(const char *pattern, const char *replacement, bool caseSensitive, bool wholeWord);
    int ReplaceChar(char oldChar, char newChar);
    // Removes every byte whose signed value lies in low..high; returns the
    // number removed.
    int RemoveChars(int low, int high);
    // Removes leading and trailing bytes of value 32 or less.
    void Trim();
    void ToLower();
    void ToUpper();

private:
    bool IsWritableInPlace() const { return fBuffer ? fBuffer->refCount <= 1 : fLength == 0; }
    bool MakeWritable();
    void MakeEmpty();
    // Put with the option to keep the replaced buffer alive (*keep receives
    // it, counted once) instead of releasing it. Returns false when memory
    // runs out (the string is then unchanged).
    bool PutKeeping(const char *text, int n, bool replace, PWStringBuffer **keep);
    static void ReleaseBuffer(PWStringBuffer *buffer)
    {
        if (buffer && --buffer->refCount <= 0)
            FreeBuffer(buffer);
    }
    static void FreeBuffer(PWStringBuffer *buffer);
    static char sEmptyText[1];

    PWStringBuffer *fBuffer;
    char *fText;
    int32_t fLength;
};
