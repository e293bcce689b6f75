// The platform-neutral half of PWFileSpec: path text, the portable and wide
// forms, the folders built on the program's and the special folders, and the
// listing and tree walks built on the folder iterator. The disk calls live in
// PWFileSpecWin32.cpp (and PWFileSpecPosix.cpp for the native build).
#include "framework/files/PWFileSpec.h"

#include <string.h>

#include <new>

#include "framework/core/PWStringList.h"
#include "framework/core/PWTextEncoding.h"
#include "framework/core/PWTextHelpers.h"

const char kPWSupportFolderName[] = "Pellucidworks";

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }
static bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Adding 32 lowers ASCII A-Z only; every other byte, including those of multibyte UTF-8 sequences,
// is left as it is.
static char LowerCase(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

PWFileSpec::~PWFileSpec() = default;

void PWFileSpec::Assign(const PWFileSpec &other)
{
    if (&other == this)
        return;
    fPath.Assign(other.fPath);
    fNameOffset = other.fNameOffset;
}

// ---- setting and reading the path ----

void PWFileSpec::Normalize()
{
    static const char kLongPrefix[] = "\\\\?\\";
    // The 8-byte share prefix becomes two backslashes, e.g. "\\?\UNC\host\share" gives
    // "\\host\share".
    if (PWTextStartsWith("\\\\?\\UNC\\", true, fPath.Text(), fPath.Length()))
        fPath.Replace(0, 8, "\\\\", 2);  // a long share path is a plain share path
    else if (PWTextStartsWith(kLongPrefix, true, fPath.Text(), fPath.Length()))
        fPath.DropPrefix(4);
    // Length above 3 keeps the separator of a drive root: "C:\a\" gives "C:\a", while "C:\" stays
    // as it is.
    if (fPath.Length() > 3 && IsSeparator((char)fPath.LastChar()))
        fPath.Chop(1);
    // fNameOffset ends one past the last separator, 0 without one: "C:\a\b.txt" gives 5, and "C:\"
    // gives 3, an empty name.
    int offset = 0;
    for (int i = 0; i < fPath.Length(); i++)
        if (IsSeparator(fPath[i]))
            offset = i + 1;
    fNameOffset = offset;
}

void PWFileSpec::SetPathText(const char *text, int length)
{
    if (!text)
        return;
    fPath.Set(text, PWTextLength(text, length));
    Normalize();
}

void PWFileSpec::SetFromWide(const uint16_t *text, int count)
{
    char buffer[2048];
    int n = text ? PWEncodeUTF8(text, count, buffer, (int)sizeof buffer, false) : 0;
    if (n >= (int)sizeof buffer)
        n = 0;  // filled the buffer: the path may be cut
    fPath.Set(buffer, n);
    Normalize();
}

void PWFileSpec::Clear()
{
    fPath.Clear();
    fNameOffset = 0;
}

void PWFileSpec::SetToDriveC() { SetPathText("C:\\"); }

void PWFileSpec::SetFromText(const char *text, int length)
{
    if (!text)
        return;
    length = PWTextLength(text, length);
    // Only a backslash marks a native path, so "a/b" or "C:/x" is taken as a name in the program's
    // folder.
    if (memchr(text, '\\', (size_t)length))
        SetPathText(text, length);
    else
        SetToAppRelative(text, length);
}

PWErrorCode PWFileSpec::GetPathText(PWString *out) const
{
    // An empty spec is reported before the output pointer is checked.
    if (fPath.IsEmpty())
        return kPWErrBadState;
    if (!out)
        return kPWErrParameter;
    out->Assign(fPath);
    return kPWNoErr;
}

// 0-based index of the last '.' in the last component, -1 without one.
static int LastDotIndex(const PWString &path, int nameOffset)
{
    // The search stops at the name's start, so a dot in a folder name does not count: "C:\a.b\c"
    // gives -1.
    for (int i = path.Length() - 1; i >= nameOffset; i--)
        if (path[i] == '.')
            return i;
    return -1;
}

void PWFileSpec::GetName(PWString *out, bool withExtension) const
{
    if (!out)
        return;
    int end = fPath.Length();
    if (!withExtension) {
        const int dot = LastDotIndex(fPath, fNameOffset);
        if (dot >= 0)
            end = dot;
    }
    // Only the last dot is cut: "f.tar.gz" gives "f.tar", and ".cfg" gives an empty name.
    out->Set(fPath.Text() + fNameOffset, end - fNameOffset);
}

void PWFileSpec::GetExtension(PWString *out) const
{
    if (!out)
        return;
    const int dot = LastDotIndex(fPath, fNameOffset);
    if (dot < 0)
        out->Clear();
    else
        out->Set(fPath.Text() + dot + 1, fPath.Length() - dot - 1);
}

void PWFileSpec::SetChild(const char *name, int length, const PWFileSpec &folder)
{
    // An empty folder gives an empty spec, whatever the name.
    if (folder.fPath.IsEmpty()) {
        Clear();
        return;
    }
    length = name ? PWTextLength(name, length) : 0;
    // One leading backslash is dropped so that it is not doubled after the folder's.
    if (length > 0 && name[0] == '\\') {
        name++;
        length--;
    }
    // Built in a copy and assigned at the end, because folder may be this spec.
    PWString path(folder.fPath);
    if (length > 0) {
        // A root such as "C:\" already ends in '\', so no second one is added.
        if (path.LastChar() != '\\')
            path.AppendChar('\\');
        path.Append(name, length);
    }
    fPath.Assign(path);
    Normalize();
}

void PWFileSpec::SetToParent(const PWFileSpec &other)
{
    if (other.fPath.IsEmpty())
        return;
    PWString path(other.fPath);
    if (path.LastChar() == '\\')
        path.Chop(1);
    // The index counts from 1, with 0 for none: for "C:\a" it is 3, and chopping 4 - 2 bytes
    // leaves "C:".
    const int last = path.FindLastChar('\\');
    if (last == 0)
        path.Clear();
    else
        path.Chop(path.Length() - (last - 1));
    fPath.Assign(path);
    Normalize();
}

void PWFileSpec::SetToContainingFolder(const PWFileSpec &other)
{
    SetToParent(other);
    // "C:\a" gave "C:"; the backslash makes it "C:\" again, and Normalize then sets the name
    // offset to 3.
    if (fPath.Length() == 2 && fPath[1] == ':') {
        fPath.AppendChar('\\');
        Normalize();
    }
}

void PWFileSpec::ReplaceName(const char *newBaseName, bool keepExtension)
{
    PWString extension;
    // Read before the path is rebuilt; with keepExtension false the new name is used as given.
    GetExtension(&extension);
    const int last = fPath.FindLastChar('\\');
    PWString path;
    // The 1-based index used as a length keeps the backslash: "C:\a\old.txt" keeps "C:\a\".
    path.Set(fPath.Text(), last);
    path.Append(newBaseName ? newBaseName : "");
    if (keepExtension && !extension.IsEmpty()) {
        path.AppendChar('.');
        path.Append(extension);
    }
    fPath.Assign(path);
    Normalize();
}

void PWFileSpec::SetExtension(const char *extension)
{
    PWString path(fPath);
    // Only a dot in the last component is replaced: "x.txt" with "md" gives "x.md", and "C:\a.b\c"
    // gives "C:\a.b\c.md".
    const int dot = LastDotIndex(fPath, fNameOffset);
    if (dot >= 0)
        path.Chop(path.Length() - dot);
    path.AppendChar('.');
    path.Append(extension ? extension : "");
    fPath.Assign(path);
    Normalize();
}

void PWFileSpec::MakeUniqueName()
{
    // A name that is not taken is kept unchanged.
    if (!Exists())
        return;
    PWString base, extension;
    GetName(&base, false);
    GetExtension(&extension);
    // Tested apart from the extension text so that a name ending in '.' keeps it: "name." tries
    // "name1.".
    const bool hasExtension = LastDotIndex(fPath, fNameOffset) >= 0;
    // "f.txt" tries "f1.txt", "f2.txt" and so on; after 9999 tries the last candidate stays in the
    // spec.
    for (int n = 1; n <= 9999; n++) {
        PWString name(base);
        // Each try starts from the base, so numbers replace one another instead of piling up.
        name.AppendInt64(n);
        if (hasExtension) {
            name.AppendChar('.');
            name.Append(extension);
        }
        ReplaceName(name.Text(), false);
        if (!Exists())
            return;
    }
}

// ---- portable and wide forms ----

PWErrorCode PWFileSpec::ToPortableText(PWString *out) const
{
    if (fPath.IsEmpty())
        return kPWErrBadState;
    if (!out)
        return kPWErrParameter;
    const char *p = fPath.Text();
    const int n = fPath.Length();
    PWString text;
    // "C:\a\b" becomes "/Volumes/C/a/b".
    if (n >= 3 && IsLetter(p[0]) && p[1] == ':' && p[2] == '\\') {
        text.Append("/Volumes/");
        text.AppendChar(p[0]);
        text.AppendChar('/');
        text.Append(p + 3, n - 3);
    } else if (n >= 2 && p[0] == '\\' && p[1] == '\\') {
        text.Append("smb://");
        text.Append(p + 2, n - 2);
    } else if (PWFindText("://", 3, 0, true, p, n, false) > 0) {
        // A URL keeps its scheme.
        text.Assign(fPath);
    } else {
        // Any other form, such as a relative path, empties out and fails.
        out->Clear();
        return kPWErrFailed;
    }
    text.ReplaceChar('\\', '/');
    // The root "C:\" becomes "/Volumes/C/" and then "/Volumes/C".
    if (text.LastChar() == '/')
        text.Chop(1);
    out->Assign(text);
    return kPWNoErr;
}

// The system drive's letter, looked up once: a single byte that several
// threads may store at the same time, all with the same value.
static volatile char gSystemDrive;

PWErrorCode PWFileSpec::SetFromPortable(const char *text, int length, const PWFileSpec *base)
{
    // A null text counts as empty.
    if (!text)
        text = "";
    length = PWTextLength(text, length);
    PWString work;
    if (base) {
        // The spec is left as it was here.
        if (base->fPath.IsEmpty())
            return kPWErrPathNotFound;
        // The text is relative to base, so one leading '/' is dropped.
        if (length > 0 && text[0] == '/') {
            text++;
            length--;
        }
        // An empty relative text names the base itself.
        if (length == 0) {
            if (base != this)
                Assign(*base);
            return kPWNoErr;
        }
        const PWErrorCode err = base->ToPortableText(&work);
        if (err != kPWNoErr) {
            Clear();
            return err;
        }
        // Joined with one '/': base "C:\d" and text "x/y" give "/Volumes/C/d/x/y".
        if (work.LastChar() != '/')
            work.AppendChar('/');
        work.Append(text, length);
    } else if (FindSchemeEnd(text, length) == 0) {
        // Without a scheme only an absolute portable path is taken; the spec is left as it was
        // otherwise.
        if (length == 0 || text[0] != '/')
            return kPWErrPathNotFound;
        work.Set(text, length);
    } else if (PWTextStartsWith("file://", false, text, length)) {
        const int drop = (length > 7 && text[7] == '/') ? 7 : 6;
        work.Set(text + drop, length - drop);
    } else {
        work.Set(text, length);
    }

    // Repeated until nothing is replaced, because matches overlap: "/a/././b" gives "/a/./b" on
    // one pass and "/a/b" on the next.
    while (work.ReplaceAll("/./", "/", true, false) > 0) {
    }
    if (work.LastChar() == '/')
        work.Chop(1);

    PWString path;
    const char *w = work.Text();
    if (PWTextStartsWith("/Volumes/", false, w, work.Length())) {
        // "/Volumes/" is 9 bytes, so w[9] is the drive letter and w[10] must be '/' or the end:
        // "/Volumes/Data/x" is refused, "/Volumes/C" gives "C:\".
        if (work.Length() < 10 || !IsLetter(w[9]) || (work.Length() > 10 && w[10] != '/')) {
            Clear();
            return kPWErrPathNotFound;
        }
        path.AppendChar(w[9]);
        path.Append(":\\");
        // Skips the '/' at index 10.
        if (work.Length() > 11)
            path.Append(w + 11, work.Length() - 11);
    } else if (PWTextStartsWith("smb://", false, w, work.Length())) {
        path.Append("\\\\");
        path.Append(w + 6, work.Length() - 6);
    } else {
        // Any other absolute path lies on the system drive: with 'C', "/Users/x" gives
        // "C:\Users\x".
        char drive = gSystemDrive;
        if (!drive) {
            drive = PWLookUpSystemDrive();
            gSystemDrive = drive;
        }
        if (!drive) {
            Clear();
            return kPWErrInternal;
        }
        path.AppendChar(drive);
        path.AppendChar(':');
        path.Append(work);
        if (work.IsEmpty())
            path.AppendChar('\\');  // "/" alone is the system drive's root
    }
    path.ReplaceChar('/', '\\');
    fPath.Assign(path);
    // Drops a trailing separator left by the input and resets the name offset.
    Normalize();
    return kPWNoErr;
}

int PWFileSpec::ToWidePath(uint16_t *buffer, int capacity) const
{
    if (!buffer || capacity <= 0)
        return 0;
    buffer[0] = 0;
    if (fPath.IsEmpty())
        return 0;
    const char *p = fPath.Text();
    // The long-path prefix only on fully qualified drive paths: a relative
    // path behind it would name nothing.
    const bool drivePath = fPath.Length() >= 3 && IsLetter(p[0]) && p[1] == ':' && IsSeparator(p[2]);
    int prefix = 0;
    if (drivePath && FindSchemeEnd(fPath) == 0 && capacity >= 6) {
        static const uint16_t kPrefix[4] = {'\\', '\\', '?', '\\'};
        memcpy(buffer, kPrefix, sizeof kPrefix);
        prefix = 4;
    }
    // A null buffer makes this call only count the UTF-16 units needed.
    const int units = PWDecodeText(p, fPath.Length(), kPWEncodingUTF8, nullptr, 0, true);
    // One unit stays for the terminator: with capacity 1024 and the prefix, at most 1018 path
    // units fit.
    if (prefix + units >= capacity - 1) {
        buffer[0] = 0;
        return 0;
    }
    const int n = PWDecodeText(p, fPath.Length(), kPWEncodingUTF8, buffer + prefix, capacity - 1 - prefix, true);
    if (prefix) {
        // Behind the prefix '/' is no longer a separator.
        for (int i = prefix; i < prefix + n; i++)
            if (buffer[i] == '/')
                buffer[i] = '\\';
    }
    buffer[prefix + n] = 0;
    return prefix + n;
}

// ---- program and special folders ----

PWErrorCode PWFileSpec::SetToAppFolder()
{
    // A null module names the program's own file.
    const PWErrorCode err = SetToModuleFile(nullptr);
    if (err != kPWNoErr) {
        Clear();
        return err;
    }
    // The parent of the program file is its folder; SetToParent copies first, so this spec may be
    // its own source.
    SetToParent(*this);
    return fPath.IsEmpty() ? kPWErrFailed : kPWNoErr;
}

PWErrorCode PWFileSpec::SetToAppRelative(const char *name, int length)
{
    const PWErrorCode err = SetToAppFolder();
    if (err != kPWNoErr)
        return err;
    // The name goes under the folder just set; an empty name leaves the folder itself.
    SetChild(name, length, *this);
    return kPWNoErr;
}

// Makes the spec's folder when it is not one; the error of making it.
static PWErrorCode EnsureFolder(const PWFileSpec &spec)
{
    // A file at that path is not a folder, so creating is tried and its error returned.
    return spec.GetKind() == kPWItemFolder ? kPWNoErr : spec.CreateFolder();
}

PWErrorCode PWFileSpec::SetToSupportFolder(const char *name, int32_t kind)
{
    PWErrorCode err = SetToSpecialFolder(kind);
    if (err != kPWNoErr)
        return err;
    // Each level is made before the next goes under it: "<special>\Pellucidworks", then
    // "<special>\Pellucidworks\<name>".
    SetChild(kPWSupportFolderName, *this);
    if ((err = EnsureFolder(*this)) != kPWNoErr)
        return err;
    SetChild(name, *this);
    return EnsureFolder(*this);
}

PWErrorCode PWFileSpec::SetToUserSupportFolder(const char *name)
{
    // Any failure with kind 8, in the lookup or in making a folder, falls back to kind 4.
    if (SetToSupportFolder(name, kPWFolderUserSupport) == kPWNoErr)
        return kPWNoErr;
    return SetToSupportFolder(name, kPWFolderSharedDataParent);
}

// ---- listing and tree walks ----

static bool IsTomeName(const PWString &entry)
{
    return PWTextEndsWith(".pwtome", false, entry.Text(), entry.Length());
}

PWErrorCode PWFileSpec::ListFolder(PWStringList *files, PWStringList *folders, uint32_t flags,
                                   bool tomesAsFolders) const
{
    // Entries come whole so that subfolders are found by their real names;
    // extensions are cut when they are added.
    PWFolderIterator *it = nullptr;
    // Files are always asked for, since a ".pwtome" file may be listed as a folder; folders only
    // when there is a list for them.
    const PWErrorCode err =
        PWFolderIterator::Open(*this, flags & ~kPWListNoExtensions, true, folders != nullptr, &it);
    if (err != kPWNoErr)
        return err;
    PWString entry, shown;
    int kind;
    while ((kind = PWFolderIterator::Next(it, &entry)) != 0) {
        shown.Assign(entry);
        // The output may be the input, so shown is cut in place.
        if (flags & kPWListNoExtensions)
            SplitExtension(shown, '/', &shown, nullptr);
        // Tomes count as folders only at the top level: the recursive call below passes false, so
        // in subfolders they are listed as files.
        const bool tome = kind == kPWItemFile && tomesAsFolders && IsTomeName(entry);
        if (kind == kPWItemFolder || tome) {
            // With no folder list, subfolders are neither listed nor entered, even with
            // kPWListRecursive.
            if (!folders)
                continue;
            folders->Add(shown);
            if (tome || !(flags & kPWListRecursive))
                continue;
            PWFileSpec sub;
            // With kPWListPortable the entry is already a portable path; otherwise it is a name
            // under this folder.
            if (flags & kPWListPortable)
                sub.SetFromPortable(entry);
            else
                sub.SetChild(entry.Text(), entry.Length(), *this);
            // Adds to the same lists; its return value is not checked, so a subfolder that cannot
            // be opened adds nothing.
            sub.ListFolder(files, folders, flags, false);
        } else if (files) {
            files->Add(shown);
        }
    }
    PWFolderIterator::Close(it);
    return kPWNoErr;
}

PWErrorCode PWFolderIterator::Start(const PWFileSpec &folder, uint32_t flags, bool includeFiles, bool includeFolders,
                                    PWFolderIterator **out)
{
    if (!out)
        return kPWErrParameter;
    *out = nullptr;
    PWFileInfo info;
    const PWErrorCode err = folder.GetInfo(&info);
    // A file gives kPWErrIsFile; a failed query or any other kind gives kPWErrFileNotFound.
    if (err == kPWNoErr && info.kind == kPWItemFile)
        return kPWErrIsFile;
    if (err != kPWNoErr || info.kind != kPWItemFolder)
        return kPWErrFileNotFound;
    // Without exceptions, a failed allocation is returned as an error.
    PWFolderIterator *it = new (std::nothrow) PWFolderIterator;
    if (!it)
        return kPWErrAllocationFailed;
    it->fFolder.Assign(folder);
    it->fIncludeFolders = includeFolders;
    it->fIncludeFiles = includeFiles;
    it->fIncludeHidden = (flags & kPWListHidden) != 0;
    it->fFlags = flags;
    it->fFind = nullptr;
    it->fDone = false;
    it->fPatternLength = 0;
    *out = it;
    return kPWNoErr;
}

PWErrorCode PWFileSpec::DeleteTree() const
{
    // What a link points at lies outside this tree.
    switch (LinkKind()) {
    case kMarkedLink:
        return Delete();
    case kUnmarkedLink:
        return kPWErrNotPermitted;
    default:
        break;
    }
    PWStringList names(kPWListUnordered, kPWListDuplicatesAllowed);
    // One list takes files and folders alike, since each name is only deleted, and hidden items
    // are included because they too must go before the folder can. kPWErrIsFile lets a file fall
    // through to Delete with an empty list.
    PWErrorCode err = ListFolder(&names, &names, kPWListHidden, false);
    if (err != kPWNoErr && err != kPWErrIsFile)
        return err;
    // The list counts from 1. Each child walks its own tree; a file child lists nothing and is
    // deleted.
    for (int32_t i = 1; i <= names.Count(); i++) {
        const PWString *name = names.Get(i);
        PWFileSpec child;
        child.SetChild(name->Text(), name->Length(), *this);
        // The first failure stops the walk; items already deleted stay deleted.
        if ((err = child.DeleteTree()) != kPWNoErr)
            return err;
    }
    // The folder goes last, once it is empty.
    return Delete();
}

// ---- text functions ----

int FindSchemeEnd(const char *text, int length)
{
    if (!text)
        return 0;
    length = PWTextLength(text, length);
    int i = 0;
    while (i < length) {
        const char c = text[i];
        if (!(IsLetter(c) || (c >= '0' && c <= '9') || c == '.'))
            break;
        i++;
    }
    if (i == 0 || length - i < 3 || memcmp(text + i, "://", 3) != 0)
        return 0;
    return i;
}

// Up to four bytes, A-Z lowered, packed with the first in the most
// significant used byte.
static uint32_t PackCode(const char *text, int length)
{
    uint32_t code = 0;
    for (int i = 0; i < length && i < 4; i++)
        code = (code << 8) | (unsigned char)LowerCase(text[i]);
    return code;
}

uint32_t SchemeCode(const char *text, int length)
{
    const int end = FindSchemeEnd(text, length);
    return end ? PackCode(text, end) : 0;
}

// The last '.' with no separator after it, or null.
static const char *ExtensionDot(const char *text, char separator)
{
    const char *dot = nullptr;
    // A separator cancels an earlier dot: with '/', "a.b/c" has no extension.
    for (const char *p = text; *p; p++) {
        if (*p == '.')
            dot = p;
        else if (*p == separator)
            dot = nullptr;
    }
    return dot;
}

uint32_t ExtensionCode(const char *text, char separator)
{
    const char *dot = text ? ExtensionDot(text, separator) : nullptr;
    // Only the first four bytes are packed: "backup" gives the code of "back".
    return dot ? PackCode(dot + 1, (int)strlen(dot + 1)) : 0;
}

const char *ExtensionStart(const char *text, char separator)
{
    if (!text)
        return nullptr;
    const char *dot = ExtensionDot(text, separator);
    // Without an extension this points at the terminating NUL, an empty string.
    return dot ? dot + 1 : text + strlen(text);
}

int ExtensionLength(const char *text, int length, char separator)
{
    if (!text)
        return 0;
    length = PWTextLength(text, length);
    // Scanning from the end: "a/b.txt" gives 4 and "a.b/c" gives 0; a name ending in '.' gives 1.
    for (int i = length - 1; i >= 0; i--) {
        if (text[i] == '.')
            return length - i;
        if (text[i] == separator)
            break;
    }
    return 0;
}

void SplitExtension(const PWString &text, char separator, PWString *base, PWString *extension)
{
    const int n = ExtensionLength(text.Text(), text.Length(), separator);
    // Copies first: either output may be the input.
    PWString whole(text);
    if (extension) {
        if (n > 0)
            extension->Set(whole.Text() + whole.Length() - n + 1, n - 1);
        else
            extension->Clear();
    }
    if (base)
        base->Set(whole.Text(), whole.Length() - n);
}

void AppendExtensionCode(PWString *string, uint32_t code)
{
    if (!string)
        return;
    const int before = string->Length();
    string->AppendFourCC(code);
    // A dot goes in only when something was appended and it does not already start with one.
    if (string->Length() > before && (*string)[before] != '.') {
        PWString dot(".");
        string->InsertAt(before, dot);
    }
}
