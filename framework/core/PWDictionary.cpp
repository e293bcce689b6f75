/*
 * Keeps integer, float and string values in a hash table keyed by 32-bit codes, with each entry's
 * kind held in the node flags. Numbers are packed straight into the value pointer, while strings
 * are heap PWString objects handed to the table with PutOwned. Setters go through Put or PutOwned,
 * and getters go through the private Lookup, converting between kinds on the way out. NextItem
 * scans the KEY=value text form for both ParseText and FindInText, and WriteEntry writes it
 * through ForEach. Reader and writer must therefore agree on quoting, on the '.' that marks a
 * float, and on separators.
 */
#include "framework/core/PWDictionary.h"

#include <math.h>
#include <string.h>

#include "framework/core/PWPtrArray.h"
#include "framework/core/PWStringWriter.h"
#include "framework/core/PWTextHelpers.h"
#include "framework/core/PWVariant.h"

// Value slots: a float's bits or a signed 32-bit integer in the pointer.
static void *FloatSlot(float value)
{
    // memcpy moves the float's bits without breaking aliasing rules; the 32 bits are zero-extended
    // into the pointer, so on a 64-bit build the upper half of the slot is zero.
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return reinterpret_cast<void *>((uintptr_t)bits);
}

static float SlotFloat(const void *slot)
{
    const uint32_t bits = (uint32_t)reinterpret_cast<uintptr_t>(slot);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// The integer goes through intptr_t, so a negative value is sign-extended into the pointer and
// SlotInt's narrowing returns it unchanged: IntSlot(-1) reads back as -1.
static void *IntSlot(int32_t value) { return reinterpret_cast<void *>((intptr_t)value); }
static int32_t SlotInt(const void *slot) { return (int32_t)reinterpret_cast<intptr_t>(slot); }

// A double narrowed to the nearest float. Halfway between the largest float
// and the next power of two, rounding to even goes up to infinity; below
// that it comes down to the largest float.
static float NarrowToFloat(double value)
{
    const double kFirstInfinite = 0x1.ffffffp127;
    // A NaN fails both comparisons and reaches the cast, staying NaN; 1e39 returns HUGE_VALF here
    // rather than going through the out-of-range conversion.
    if (value >= kFirstInfinite)
        return HUGE_VALF;
    if (value <= -kFirstInfinite)
        return -HUGE_VALF;
    return (float)value;
}

PWDictionary::PWDictionary() : fTable(true) {}

PWDictionary::~PWDictionary() = default;

bool PWDictionary::Lookup(uint32_t key, uint32_t *kind, void **value) const
{
    void *slot = nullptr;
    // Get reports the entry's flags, zero when absent; every setter here stores a nonzero kind
    // flag, so a present entry never looks absent.
    const uint32_t flags = fTable.Get(key, nullptr, &slot);
    if (!flags)
        return false;
    *kind = flags & (kPWDictString | kPWDictFloat | kPWDictInt);
    *value = slot;
    return true;
}

uint32_t PWDictionary::KindOf(uint32_t key) const
{
    uint32_t kind = 0;
    void *value;
    return Lookup(key, &kind, &value) ? kind : 0;
}

void PWDictionary::SetInt(uint32_t key, int32_t value)
{
    fTable.Put(key, nullptr, IntSlot(value), kPWDictInt);
}

void PWDictionary::SetFloat(uint32_t key, double value)
{
    // Narrowing comes first because the slot holds only a float's 32 bits.
    fTable.Put(key, nullptr, FloatSlot(NarrowToFloat(value)), kPWDictFloat);
}

void PWDictionary::SetString(uint32_t key, const char *text, int length)
{
    length = PWTextLength(text, length);
    // Rewriting an existing string keeps the same PWString object, so a pointer taken earlier from
    // FindString still points at the entry; const_cast is needed because FindString hands out a
    // const pointer.
    const PWString *existing = FindString(key);
    if (existing) {
        const_cast<PWString *>(existing)->Set(text, length);
        return;
    }
    PWString *string = new PWString;
    fTable.PutOwned(key, nullptr, string, kPWDictString);
    string->Set(text, length);
}

void PWDictionary::SetStringObject(uint32_t key, const PWString &text)
{
    const PWString *existing = FindString(key);
    if (existing) {
        const_cast<PWString *>(existing)->Assign(text);
        return;
    }
    fTable.PutOwned(key, nullptr, new PWString(text), kPWDictString);
}

void PWDictionary::SetVariant(uint32_t key, const PWVariant &value)
{
    // The declared flags decide the kind, not the value: a declared integer keeps only the low 32
    // bits of ToInt64, so 4294967297 is stored as 1, and anything undeclared becomes a float
    // narrowed by SetFloat.
    if (value.Flags() & PWVariant::kDeclaredString) {
        PWString text;
        value.ToString(&text);
        SetStringObject(key, text);
    } else if (value.Flags() & PWVariant::kDeclaredInt) {
        SetInt(key, (int32_t)value.ToInt64());
    } else {
        SetFloat(key, value.ToFloat());
    }
}

void PWDictionary::Remove(uint32_t key)
{
    fTable.Remove(key, nullptr);
}

void PWDictionary::RemoveAll()
{
    fTable.RemoveAll();
}

// Each entry is re-added through the public setters, so a string is copied into the target's own
// PWString rather than sharing the source's object; node->hash is the key the setters passed to
// Put.
static bool CopyEntry(PWHashNode *node, void *target, void *)
{
    PWDictionary *into = static_cast<PWDictionary *>(target);
    const uint32_t kind = node->flags & (kPWDictString | kPWDictFloat | kPWDictInt);
    if (kind == kPWDictString) {
        const PWString *s = static_cast<const PWString *>(node->value);
        into->SetString(node->hash, s->Text(), s->Length());
    } else if (kind == kPWDictFloat) {
        into->SetFloat(node->hash, SlotFloat(node->value));
    } else {
        into->SetInt(node->hash, SlotInt(node->value));
    }
    return true;
}

void PWDictionary::AddAll(const PWDictionary &other)
{
    // Copying a dictionary into itself would write into the table that ForEach is walking, so it
    // is skipped.
    if (&other != this)
        other.fTable.ForEach(CopyEntry, this, nullptr);
}

const PWString *PWDictionary::FindString(uint32_t key) const
{
    uint32_t kind;
    void *value;
    if (!Lookup(key, &kind, &value) || kind != kPWDictString)
        return nullptr;
    return static_cast<const PWString *>(value);
}

bool PWDictionary::GetString(uint32_t key, PWString *out) const
{
    uint32_t kind;
    void *value;
    const bool found = Lookup(key, &kind, &value);
    if (!out)
        return found;
    if (found && kind == kPWDictString) {
        out->Assign(*static_cast<const PWString *>(value));
        return true;
    }
    out->Clear(10);
    if (found && kind == kPWDictInt)
        out->AppendInt64(SlotInt(value));
    else if (found)
        out->AppendFloat(SlotFloat(value), 7);
    return found;
}

bool PWDictionary::LookupInt(uint32_t key, int32_t *out) const
{
    uint32_t kind;
    void *value;
    int32_t result = 0;
    const bool found = Lookup(key, &kind, &value);
    if (found) {
        if (kind == kPWDictInt) {
            result = SlotInt(value);
        } else if (kind == kPWDictFloat) {
            result = PWTruncateToInt32(SlotFloat(value));
        } else {
            const PWString *s = static_cast<const PWString *>(value);
            result = PWTextToInt(s->Text(), s->Length());
        }
    }
    if (out)
        *out = result;
    return found;
}

int32_t PWDictionary::GetInt(uint32_t key) const
{
    int32_t value = 0;
    LookupInt(key, &value);
    return value;
}

double PWDictionary::GetFloat(uint32_t key) const
{
    uint32_t kind;
    void *value;
    if (!Lookup(key, &kind, &value))
        return 0.0;
    // A float is widened exactly, so SetFloat(0.1) reads back as 0.100000001490116..., while a
    // string "0.1" is parsed straight to double and gives 0.1.
    if (kind == kPWDictFloat)
        return SlotFloat(value);
    if (kind == kPWDictInt)
        return SlotInt(value);
    const PWString *s = static_cast<const PWString *>(value);
    return PWTextToDouble(s->Text(), s->Length());
}

bool PWDictionary::GetVariant(uint32_t key, PWVariant *out) const
{
    uint32_t kind;
    void *value;
    const bool found = Lookup(key, &kind, &value);
    if (!out)
        return found;
    if (!found)
        out->SetInt64(0);
    else if (kind == kPWDictString)
        out->SetString(*static_cast<const PWString *>(value));
    else if (kind == kPWDictFloat)
        out->SetFloat(SlotFloat(value));
    else
        out->SetInt64(SlotInt(value));
    return found;
}

static bool AddKey(PWHashNode *node, void *keys, void *)
{
    // The key is cast to int32_t, so a key whose first byte is 0x80 or above is listed as a
    // negative number.
    static_cast<PWIntList *>(keys)->Add((int32_t)node->hash);
    return true;
}

void PWDictionary::GetKeys(PWIntList *keys) const
{
    if (keys)
        fTable.ForEach(AddKey, keys, nullptr);
}

uint32_t PWDictionary::NumberedKey(uint32_t prefix, int32_t n)
{
    char digits[3];
    int count;
    // Only 0 to 999 fill the digits as decimal; each digit is shifted into the key, so bytes above
    // the low four drop out of the uint32_t.
    if (n < 10) {
        digits[0] = (char)('0' + n);
        count = 1;
    } else if (n < 100) {
        digits[0] = (char)('0' + n / 10);
        digits[1] = (char)('0' + n % 10);
        count = 2;
    } else {
        digits[0] = (char)('0' + n / 100);
        digits[1] = (char)('0' + n / 10 % 10);
        digits[2] = (char)('0' + n % 10);
        count = 3;
    }
    uint32_t key = prefix;
    for (int i = 0; i < count; ++i)
        key = (key << 8) | (uint8_t)digits[i];
    return key;
}

int32_t PWDictionary::FirstFreeNumberedKey(uint32_t prefix) const
{
    int32_t n = 0;
    while (n < 2147483647 && Has(NumberedKey(prefix, n)))
        ++n;
    return n;
}

// ---- text form ----

namespace {

inline bool IsSeparator(unsigned char c) { return c <= 0x20 || c == ','; }

// One item of a dictionary text: the key and where its value lies.
struct DictItem {
    uint32_t key;
    const char *value;
    int length;
    bool quoted;
};

// Scans from *pos to the next item; false at the end of the items (the end
// of the text, no '=' left, an unterminated comment or quote).
bool NextItem(const char *text, int n, int *pos, DictItem *item)
{
    int i = *pos;
    for (;;) {
        while (i < n && IsSeparator((unsigned char)text[i]))
            ++i;
        if (i >= n)
            return false;
        if (text[i] != '/')
            break;
        if (i + 1 < n && text[i + 1] == '/') {
            i += 2;
            while (i < n && text[i] != '\r' && text[i] != '\n')
                ++i;
        } else if (i + 1 < n && text[i + 1] == '*') {
            // The star of the opening pair may close it too: "/*/" is whole.
            i += 2;
            bool star = true;
            while (i < n && !(star && text[i] == '/')) {
                star = text[i] == '*';
                ++i;
            }
            if (i >= n)
                return false;
            ++i;
        } else {
            ++i;
        }
    }

    // Every byte above 0x20 up to the '=' shifts into the key.
    uint32_t key = 0;
    // Only bytes above 0x20 shift in, so spaces inside a key are dropped ('A B=' gives 'AB') and a
    // key longer than four bytes keeps its last four ('ABCDE' gives 'BCDE').
    while (i < n && text[i] != '=') {
        const unsigned char c = (unsigned char)text[i++];
        if (c > 0x20)
            key = (key << 8) | c;
    }
    if (i >= n)
        return false;
    ++i;
    while (i < n && (unsigned char)text[i] <= 0x20)
        ++i;

    item->key = key;
    if (i < n && text[i] == '"') {
        const int start = ++i;
        while (i < n && text[i] != '"')
            i += text[i] == '\\' ? 2 : 1;
        if (i >= n)
            return false;
        item->value = text + start;
        item->length = i - start;
        item->quoted = true;
        ++i;
    } else {
        const int start = i;
        // An unquoted value stops at a separator or at '/', so 'X=5//note' reads 5 and the comment
        // is skipped on the next call.
        while (i < n && !IsSeparator((unsigned char)text[i]) && text[i] != '/')
            ++i;
        item->value = text + start;
        item->length = i - start;
        item->quoted = false;
    }
    if (i < n && text[i] == ',')
        ++i;
    *pos = i;
    return true;
}

}  // namespace

void PWDictionary::ParseText(const char *text, int length)
{
    const int n = PWTextLength(text, length);
    int pos = 0;
    DictItem item;
    while (NextItem(text, n, &pos, &item)) {
        if (item.quoted) {
            PWString value;
            value.AppendUnescaped(item.value, item.length, false);
            SetStringObject(item.key, value);
        } else if (item.length == 0) {
            // An empty value stores nothing.
        } else if (memchr(item.value, '.', (size_t)item.length)) {
            // An unquoted value with a '.' becomes a float and anything else an integer:
            // 'W=640,H=480.0' stores W as the integer 640 and H as the float 480.
            SetFloat(item.key, PWTextToFloat(item.value, item.length));
        } else {
            SetInt(item.key, PWTextToInt(item.value, item.length));
        }
    }
}

bool PWDictionary::FindInText(const PWString &text, uint32_t key, PWString *out)
{
    int pos = 0;
    DictItem item;
    // Only the first item with the key counts, unlike ParseText where later items win; out is left
    // alone when nothing matches.
    while (NextItem(text.Text(), text.Length(), &pos, &item)) {
        if (item.key != key)
            continue;
        if (out) {
            out->Clear();
            if (item.quoted)
                out->AppendUnescaped(item.value, item.length, false);
            else
                out->Set(item.value, item.length);
        }
        return true;
    }
    return false;
}

namespace {

// The text form keeps a float's integer part within 32 bits, as files have
// always held it: a longer whole number has no '.', would read back as an
// integer and wrap.
double StoredFloat(float value)
{
    // value != value holds only for NaN, which is written as 0; 3e9 is written as 2147483647.
    if (value != value)
        return 0.0;
    if (value >= 2147483647.0f)
        return 2147483647.0;
    if (value <= -2147483648.0f)
        return -2147483648.0;
    return value;
}

struct WriteContext {
    PWStringWriter *writer;
    const char *separator;
    int separatorLength;
};

bool WriteEntry(PWHashNode *node, void *context, void *)
{
    const WriteContext *c = static_cast<const WriteContext *>(context);
    const int32_t key = (int32_t)node->hash;
    // Signed keys below 32 are not written, and these include every key whose first byte is 0x80
    // or above.
    if (key < 32)
        return true;
    // Key bytes are written high to low, skipping those outside 0x20-0x7F, so 0x00414243 writes
    // 'ABC', which the parser shifts back into 0x00414243.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char b = (unsigned char)(node->hash >> shift);
        if (b >= 0x20 && b <= 0x7F)
            c->writer->AppendChar((char)b);
    }
    c->writer->AppendChar('=');
    const uint32_t kind = node->flags & (kPWDictString | kPWDictFloat | kPWDictInt);
    if (kind == kPWDictString)
        c->writer->WriteQuoted(*static_cast<const PWString *>(node->value));
    else if (kind == kPWDictFloat)
        c->writer->AppendFloat(StoredFloat(SlotFloat(node->value)), 6);
    else
        c->writer->AppendInt(SlotInt(node->value));
    c->writer->Write(c->separator, c->separatorLength);
    return true;
}

}  // namespace

void PWDictionary::WriteText(const char *separator, PWStringWriter *writer) const
{
    if (!writer)
        return;
    if (!separator)
        separator = "\r\n";
    WriteContext context = {writer, separator, (int)strlen(separator)};
    fTable.ForEach(WriteEntry, &context, nullptr);
}

void PWDictionary::ToText(const char *separator, PWString *out) const
{
    PWStringWriter writer;
    WriteText(separator, &writer);
    if (out)
        writer.GetString(out);
}
