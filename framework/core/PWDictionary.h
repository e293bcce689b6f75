// PWDictionary: values keyed by four-character codes, each an integer, a
// float or a string, and the dictionary text form of KEY=value items that
// the preferences file and the configuration texts are written in.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWHashTable.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"

class PWFileSpec;
class PWIntList;
class PWStringWriter;
class PWVariant;

// Entry kinds, kept in the entries' flags.
constexpr uint32_t kPWDictString = 1;
constexpr uint32_t kPWDictFloat = 2;
constexpr uint32_t kPWDictInt = 4;

// The largest file that LoadFile reads.
constexpr int32_t kPWDictMaxFileBytes = 500000;

class PWDictionary : public PWObject {
public:
    PWDictionary();
    PWDictionary(const PWDictionary &) = delete;
    PWDictionary &operator=(const PWDictionary &) = delete;
    ~PWDictionary() override;

    // Each setter replaces the key's entry, whatever its kind.
    void SetInt(uint32_t key, int32_t value);
    // Stored narrowed to a single-precision float.
    void SetFloat(uint32_t key, double value);
    // A string already under the key is rewritten in place.
    void SetString(uint32_t key, const char *text, int length = -1);
    // The same, sharing the string's buffer.
    void SetStringObject(uint32_t key, const PWString &text);
    // Declared string: a string; declared integer: an integer; else a float.
    void SetVariant(uint32_t key, const PWVariant &value);
    void Remove(uint32_t key);
    void RemoveAll();
    // Copies every entry of the other, overwriting.
    void AddAll(const PWDictionary &other);

    int32_t Count() const { return fTable.Count(); }
    bool Has(uint32_t key) const { return fTable.Get(key, nullptr, nullptr) != 0; }
    // The entry's kind (kPWDictString, kPWDictFloat or kPWDictInt), 0 when absent.
    uint32_t KindOf(uint32_t key) const;
    // The stored string of a string entry; null otherwise.
    const PWString *FindString(uint32_t key) const;
    // Whether the key exists (a null out only tests). A number is written as
    // text: an integer in decimal, a float with 7 decimals.
    bool GetString(uint32_t key, PWString *out) const;
    // Floats truncated towards zero, strings parsed; 0 when absent.
    int32_t GetInt(uint32_t key) const;
    bool LookupInt(uint32_t key, int32_t *out) const;
    double GetFloat(uint32_t key) const;
    bool GetVariant(uint32_t key, PWVariant *out) const;
    bool HasString(uint32_t key) const { return KindOf(key) == kPWDictString; }
    // Adds every key, in table order.
    void GetKeys(PWIntList *keys) const;

    // The prefix's low three characters followed by the digits of n, cut to
    // the low four characters.
    static uint32_t NumberedKey(uint32_t prefix, int32_t n);
    // The smallest n from 0 whose numbered key is absent.
    int32_t FirstFreeNumberedKey(uint32_t prefix) const;

    // Adds the items of a dictionary text; later items win.
    void ParseText(const char *text, int length = -1);
    void ParseText(const PWString &text) { ParseText(text.Text(), text.Length()); }
    // The value text of the first item with the key: a quoted value
    // unescaped, an unquoted one as it stands. False when there is none.
    static bool FindInText(const PWString &text, uint32_t key, PWString *out);
    // Every entry in table order; a null separator means CR LF.
    void WriteText(const char *separator, PWStringWriter *writer) const;
    void ToText(const char *separator, PWString *out) const;

    // Reads the native file whole and parses it; false when it cannot be read
    // or holds more than kPWDictMaxFileBytes (nothing is parsed then), with
    // the reason in *error when given (kPWErrTruncated for a file over the
    // cap). Defined with the file code: callers link pw_files.
    bool LoadFile(const PWFileSpec &file, PWErrorCode *error = nullptr);

private:
    // The entry's kind flags and value slot; false when absent.
    bool Lookup(uint32_t key, uint32_t *kind, void **value) const;

    PWHashTable fTable;
};
