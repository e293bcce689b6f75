/*
 * Keeps preference values in a dictionary bound to one file, and uses fDirty to track whether they
 * may differ from that file. Setters, Remove and Clear raise the flag. Load clears it after a
 * successful read, and Save clears it after a successful write, so a Save with nothing changed
 * writes nothing.
 */
#include "framework/files/PWPrefsFile.h"

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWTextHelpers.h"
#include "framework/core/PWVariant.h"
#include "framework/files/PWFileStream.h"

PWPrefsFile::PWPrefsFile() : fUseUserFolder(0), fDirty(1) {}

PWPrefsFile::~PWPrefsFile() = default;

void PWPrefsFile::SetFileName(const char *name, bool useUserFolder)
{
    fFileName = name;
    fUseUserFolder = useUserFolder ? 1 : 0;
    // A new file counts as differing from the store, so the next Save writes to it even when no
    // value changed.
    fDirty = 1;
    if (fUseUserFolder) {
        PWFileSpec folder;
        if (folder.SetToSpecialFolder(kPWFolderUserSupport) == kPWNoErr && !folder.IsEmpty()) {
            fFile.SetChild(fFileName.Text(), fFileName.Length(), folder);
            return;
        }
        // With no usable per-user folder, the flag falls back to 0 and the file is placed beside
        // the program, or left empty when that fails too.
        fUseUserFolder = 0;
    }
    if (fFile.SetToAppRelative(fFileName.Text(), fFileName.Length()) != kPWNoErr)
        fFile.Clear();
}

void PWPrefsFile::SetFileSpec(const PWFileSpec &file)
{
    fFile.Assign(file);
    fDirty = 1;
}

int PWPrefsFile::Load()
{
    fValues.RemoveAll();
    PWErrorCode err = kPWNoErr;
    if (!fValues.LoadFile(fFile, &err))
        return err == kPWErrFileNotFound || err == kPWErrPathNotFound ? kPWErrFileNotFound : kPWErrFailed;
    // Only a successful read marks the store as matching its file.
    fDirty = 0;
    return kPWNoErr;
}

int PWPrefsFile::Save()
{
    if (!fDirty)
        return kPWNoErr;
    PWString text;
    fValues.ToText(nullptr, &text);
    const int err = WriteWholeFile(fFile, text.Text(), text.Length());
    if (err == kPWNoErr)
        fDirty = 0;
    return err;
}

void PWPrefsFile::Clear()
{
    fValues.RemoveAll();
    fDirty = 1;
}

void PWPrefsFile::SetString(uint32_t key, const char *text, int length)
{
    if (!text) {
        text = "";
        length = 0;
    }
    length = PWTextLength(text, length);
    const PWString *old = fValues.FindString(key);
    if (!old || !old->Equals(text, length))
        fDirty = 1;
    fValues.SetString(key, text, length);
}

void PWPrefsFile::SetInt(uint32_t key, int32_t value)
{
    int32_t old = 0;
    // A missing key counts as a change, as does a different value; setting the same value leaves a
    // clean store clean.
    if (!fValues.LookupInt(key, &old) || old != value)
        fDirty = 1;
    fValues.SetInt(key, value);
}

void PWPrefsFile::SetFloat(uint32_t key, double value)
{
    fValues.SetFloat(key, value);
    fDirty = 1;
}

void PWPrefsFile::SetVariant(uint32_t key, const PWVariant &value)
{
    fValues.SetVariant(key, value);
    fDirty = 1;
}

int PWPrefsFile::Remove(uint32_t key)
{
    // A missing key returns 0 and leaves the dirty flag untouched.
    if (!fValues.Has(key))
        return 0;
    fValues.Remove(key);
    fDirty = 1;
    return 1;
}
