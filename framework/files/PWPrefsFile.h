// PWPrefsFile: a preferences store of four-character keys bound to one text
// file in dictionary text, loaded whole and written back whole only when its
// contents changed. Readers use the dictionary's getters directly.
#pragma once

#include <stdint.h>

#include "framework/core/PWDictionary.h"
#include "framework/core/PWString.h"
#include "framework/files/PWFileSpec.h"

class PWVariant;

class PWPrefsFile {
public:
    // Dirty, empty and bound to no file.
    PWPrefsFile();
    PWPrefsFile(const PWPrefsFile &) = delete;
    PWPrefsFile &operator=(const PWPrefsFile &) = delete;
    ~PWPrefsFile();

    // The file <per-user application data>\<name> with the flag (the flag is
    // cleared when that folder cannot be found), else <program folder>\<name>.
    void SetFileName(const char *name, bool useUserFolder);
    void SetFileSpec(const PWFileSpec &file);

    // Empties the store and reads the file (at most 500,000 bytes). A missing
    // file (or folder on its way) gives kPWErrFileNotFound; a file that is
    // there but cannot be read (held open without sharing, over the cap)
    // gives kPWErrFailed. Either leaves the store empty and the dirty flag as
    // it was.
    int Load();
    // Writes the store over its file when dirty; the old file stays whole
    // when the write fails. A failed save leaves the store dirty, so the
    // next Save tries again.
    int Save();
    void Clear();

    // Each marks the store dirty only when the stored value changes: a
    // string differing byte for byte, an integer differing from what the key
    // reads as (floats and variants always count as changes). A null text
    // counts as empty.
    void SetString(uint32_t key, const char *text, int length = -1);
    void SetInt(uint32_t key, int32_t value);
    void SetFloat(uint32_t key, double value);
    void SetVariant(uint32_t key, const PWVariant &value);
    // Non-zero when the key existed and was removed.
    int Remove(uint32_t key);

    bool IsDirty() const { return fDirty != 0; }
    bool UsesUserFolder() const { return fUseUserFolder != 0; }
    const PWString &FileName() const { return fFileName; }
    const PWFileSpec &File() const { return fFile; }
    PWDictionary &Values() { return fValues; }
    const PWDictionary &Values() const { return fValues; }

private:
    PWString fFileName;
    uint8_t fUseUserFolder;
    uint8_t fDirty;
    PWFileSpec fFile;
    PWDictionary fValues;
};
