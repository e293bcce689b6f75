// PWFileSpec names one native file or folder by its Windows path, kept as
// UTF-8 text in normal form (no "\\?\" prefix, no trailing separator except in
// "C:\"). It converts between native and portable paths ("/Volumes/C/...",
// "smb://host/share/..."), builds the program's and the special folders, and
// queries, creates, deletes and lists items on disk (wide calls only).
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"

class PWStringList;

// Item times: seconds since 1970 (UTC); this value stands for unknown.
constexpr int64_t kPWUnknownFileTime = (int64_t)2147483647 << 32;

// Item kinds of native queries (volumes and the file system use bits of
// their own in the same field).
constexpr int32_t kPWItemNone = 0;
constexpr int32_t kPWItemFile = 1;
constexpr int32_t kPWItemFolder = 2;

struct PWFileInfo {
    int64_t size;      // bytes; 0 for folders
    int64_t created;   // seconds since 1970, or kPWUnknownFileTime
    int64_t modified;
    int32_t kind;
    int32_t reserved;  // 0 from native queries

    void Reset()
    {
        size = 0;
        created = modified = kPWUnknownFileTime;
        kind = 0;
        reserved = 0;
    }
};

// Special folders (SetToSpecialFolder).
enum PWSpecialFolder : int32_t {
    kPWFolderProgramFiles = 1,
    kPWFolderSharedData = 2,          // all users' application data
    kPWFolderCommonFiles = 3,
    kPWFolderSharedDataParent = 4,    // the parent of kPWFolderSharedData
    kPWFolderDesktop = 5,
    kPWFolderStartMenuPrograms = 6,
    kPWFolderUserData = 7,            // the user's application data
    kPWFolderUserSupport = 8,         // the same folder, for the maker's support folder
    kPWFolderSystemDrive = 9,         // root of the Windows folder's drive
    kPWFolderWindows = 10,
    kPWFolderUserProfile = 11,        // the parent of the user's desktop folder
};

// Listing flags (ListFolder, PWFolderIterator).
enum : uint32_t {
    kPWListHidden = 0x04,         // include hidden and system items
    kPWListPortable = 0x08,       // entries are portable paths, not names
    kPWListRecursive = 0x10,      // list subfolders into the same lists
    kPWListNoExtensions = 0x20,   // cut the extension off each entry
};

// The maker's folder under the special folders.
extern const char kPWSupportFolderName[];  // "Pellucidworks"

class PWFileSpec : public PWObject {
public:
    PWFileSpec() : fNameOffset(0) {}
    PWFileSpec(const PWFileSpec &other) : PWObject(), fNameOffset(other.fNameOffset), fPath(other.fPath) {}
    PWFileSpec &operator=(const PWFileSpec &other) { Assign(other); return *this; }
    ~PWFileSpec() override;

    void Assign(const PWFileSpec &other);
    // The path string: specs hash and compare by their path text.
    const PWObject *Key() const override { return &fPath; }

    const PWString &Path() const { return fPath; }
    const char *PathText() const { return fPath.Text(); }
    bool IsEmpty() const { return fPath.IsEmpty(); }
    // Byte index where the last component starts.
    int32_t NameOffset() const { return fNameOffset; }

    // ---- setting and reading the path ----
    // A null text changes nothing.
    void SetPathText(const char *text, int length = -1);
    void SetFromString(const PWString &path) { SetPathText(path.Text(), path.Length()); }
    // UTF-16 text (count -1: up to a zero unit); a path of 2048 bytes or more
    // in UTF-8 gives an empty spec.
    void SetFromWide(const uint16_t *text, int count = -1);
#if defined(_WIN32)
    void SetFromWide(const wchar_t *text, int count = -1) { SetFromWide(reinterpret_cast<const uint16_t *>(text), count); }
#endif
    void Clear();
    void SetToDriveC();
    // A text with a backslash is a native path; any other text is a name in
    // the program's folder.
    void SetFromText(const char *text, int length = -1);
    PWErrorCode GetPathText(PWString *out) const;
    // The last component, with or without its extension.
    void GetName(PWString *out, bool withExtension) const;
    void GetExtension(PWString *out) const;
    // folder + '\' + name; folder may be this spec.
    void SetChild(const char *name, int length, const PWFileSpec &folder);
    void SetChild(const char *name, const PWFileSpec &folder) { SetChild(name, -1, folder); }
    // The other's path less its last component ("C:\a" gives "C:", "C:\"
    // gives an empty spec); other may be this spec.
    void SetToParent(const PWFileSpec &other);
    // The same, except that a drive's root keeps its backslash ("C:\a" gives
    // "C:\"), so that the result names the folder wherever it is used.
    void SetToContainingFolder(const PWFileSpec &other);
    void ReplaceName(const char *newBaseName, bool keepExtension);
    void SetExtension(const char *extension);
    // Appends 1, 2, ... 9999 to the base name while the item exists.
    void MakeUniqueName();
    // Renames this item to the target, replacing an existing target file in
    // one step; on failure both are left as they were.
    PWErrorCode MoveOver(const PWFileSpec &target) const;
    // True when the system itself forbids deleting or writing this file or
    // the target (their permissions, an immutable file), whoever else has
    // them open: a MoveOver refused as kPWErrFileInUse then never goes
    // through, and no other program is to blame.
    bool MoveForbidden(const PWFileSpec &target) const;
    // What a file moved over this one must replace: the file a link names,
    // followed to its end, else this item itself (also when it is missing,
    // or when the resolved path names another item or none).
    // kPWErrAccessDenied for a read-only file, which is never replaced.
    PWErrorCode GetReplaceTarget(PWFileSpec *target) const;
    // Restores the normal form (see the top of this file).
    void Normalize();

    // ---- portable and wide forms ----
    PWErrorCode ToPortableText(PWString *out) const;
    PWErrorCode SetFromPortable(const char *text, int length = -1, const PWFileSpec *base = nullptr);
    PWErrorCode SetFromPortable(const PWString &text, const PWFileSpec *base = nullptr)
    {
        return SetFromPortable(text.Text(), text.Length(), base);
    }
    // The path in UTF-16 for the wide calls, with the long-path prefix on
    // drive paths; returns the units written (0 and an empty buffer when the
    // path does not fit in capacity - 2 units). Always terminates the buffer
    // when the capacity is positive.
    int ToWidePath(uint16_t *buffer, int capacity) const;
#if defined(_WIN32)
    int ToWidePath(wchar_t *buffer, int capacity) const
    {
        return ToWidePath(reinterpret_cast<uint16_t *>(buffer), capacity);
    }
    int ToWidePath(decltype(nullptr), int) const { return 0; }
#endif
    static constexpr int kWidePathUnits = 1024;  // queries and changes
    static constexpr int kOpenPathUnits = 512;   // opening files

    // ---- queries and changes on disk ----
    // kPWItemNone, kPWItemFile or kPWItemFolder.
    int32_t GetKind() const;
    bool Exists() const { return GetKind() != kPWItemNone; }
    PWErrorCode GetInfo(PWFileInfo *info) const;
    PWErrorCode CreateFolder() const;
    // A file, an empty folder, or a link (the link itself).
    PWErrorCode Delete() const;
    // The folder and everything in it. Links inside are never followed: a
    // marked link is removed itself, an unmarked one is left in place and
    // gives kPWErrNotPermitted.
    PWErrorCode DeleteTree() const;
    // Either list may be null; flags are the kPWList bits.
    PWErrorCode ListFolder(PWStringList *files, PWStringList *folders, uint32_t flags, bool tomesAsFolders) const;
    // A junction, symbolic link or other reparse point (walks must not enter).
    bool IsLink() const { return LinkKind() != kNoLink; }

    // ---- program and special folders ----
    // module: an HMODULE, null for the program.
    PWErrorCode SetToModuleFile(void *module = nullptr);
    PWErrorCode SetToAppFolder();
    PWErrorCode SetToAppRelative(const char *name, int length = -1);
    PWErrorCode SetToSpecialFolder(int32_t kind);
    // <special folder>\Pellucidworks\<name>, created as needed.
    PWErrorCode SetToSupportFolder(const char *name, int32_t kind);
    // SetToSupportFolder with kind 8, else kind 4.
    PWErrorCode SetToUserSupportFolder(const char *name);

private:
    // Links: a marked one (junction, symbolic link or other reparse point)
    // is removed as itself; an unmarked one cannot be removed safely.
    enum { kNoLink = 0, kMarkedLink = 1, kUnmarkedLink = 2 };
    int LinkKind() const;

    int32_t fNameOffset;
    PWString fPath;
};

// The shell's "open" verb on the file's native path, as LaunchFile of the OS
// services does on a path text (Windows builds).
PWErrorCode LaunchFile(const PWFileSpec &spec);

// The platform's part: the letter of the drive that holds the system ('C'
// in the native build), 0 when none can be found.
char PWLookUpSystemDrive();
#if !defined(_WIN32)
// The native build's translation of errno values.
PWErrorCode PWErrorFromErrno(int number);
#endif

// One folder enumeration: Open, Next until it returns 0, Close.
class PWFolderIterator {
public:
    // kPWErrIsFile when the spec names a file, kPWErrFileNotFound when it names
    // nothing; *out is null then.
    static PWErrorCode Open(const PWFileSpec &folder, uint32_t flags, bool includeFiles, bool includeFolders,
                            PWFolderIterator **out);
    // 1 for a file, 2 for a folder, 0 at the end (entry emptied; also for a
    // null iterator).
    static int Next(PWFolderIterator *iterator, PWString *entry);
    static void Close(PWFolderIterator *iterator);

private:
    PWFolderIterator() = default;
    // The platforms' common part of Open: the folder's checks and a new
    // iterator over it, before the platform's own fields are set.
    static PWErrorCode Start(const PWFileSpec &folder, uint32_t flags, bool includeFiles, bool includeFolders,
                             PWFolderIterator **out);

    PWFileSpec fFolder;
    PWString fPrefix;  // the folder's portable text and '/'
    bool fIncludeFolders;
    bool fIncludeFiles;
    bool fIncludeHidden;
    uint32_t fFlags;
    void *fFind;  // platform find handle; none before the first entry
    bool fDone;
    int32_t fPatternLength;
    uint16_t fPattern[1024];  // the folder's wide path, '\' and "*"
};

// ---- text functions on byte texts (length -1: NUL-terminated) ----

// Index of the ':' of a leading scheme followed by "://" (scheme: letters,
// digits and '.'), 0 when there is none.
int FindSchemeEnd(const char *text, int length);
inline int FindSchemeEnd(const PWString &text) { return FindSchemeEnd(text.Text(), text.Length()); }
// The first up to four scheme characters, A-Z lowered, as a code ("ftp" is
// the three-byte code); 0 without a scheme.
uint32_t SchemeCode(const char *text, int length);
// Up to four characters after the last '.' that no separator follows, A-Z
// lowered, as a code; 0 without an extension.
uint32_t ExtensionCode(const char *text, char separator);
// Just after that '.', or the end of the text.
const char *ExtensionStart(const char *text, char separator);
// Bytes from that '.' to the end, the dot included; 0 without one.
int ExtensionLength(const char *text, int length, char separator);
// base: the text before the last '.' after the last separator; extension:
// the text after it. Either output may be the input or null.
void SplitExtension(const PWString &text, char separator, PWString *base, PWString *extension);
// Appends the code's characters, with a '.' before them unless they start
// with one.
void AppendExtensionCode(PWString *string, uint32_t code);
