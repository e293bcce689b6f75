// PWFileSpec's disk calls, the program's and the special folders and the
// folder iterator on Windows. Only the wide calls: every path goes through
// ToWidePath, with the long-path prefix on drive paths.
#include "framework/files/PWFileSpec.h"

#include <windows.h>
#include <shlobj.h>

#include <initializer_list>
#include <new>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWOSServices.h"
#include "framework/core/PWTextEncoding.h"

static_assert(sizeof(wchar_t) == sizeof(uint16_t), "UTF-16 wchar_t");

namespace {
// A spec's wide path for the query and change calls.
struct WidePath {
    explicit WidePath(const PWFileSpec &spec) { spec.ToWidePath(text, PWFileSpec::kWidePathUnits); }
    wchar_t text[PWFileSpec::kWidePathUnits];
};
}  // namespace

static DWORD Attributes(const PWFileSpec &spec)
{
    if (spec.IsEmpty())
        return INVALID_FILE_ATTRIBUTES;
    WidePath path(spec);
    return GetFileAttributesW(path.text);
}

int32_t PWFileSpec::GetKind() const
{
    const DWORD attributes = Attributes(*this);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kPWItemNone;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kPWItemFolder : kPWItemFile;
}

// An existing item opened for queries only (folders too); null when it
// cannot be opened.
static HANDLE OpenItem(const PWFileSpec &spec)
{
    if (spec.IsEmpty())
        return nullptr;
    WidePath path(spec);
    const HANDLE item = CreateFileW(path.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return item == INVALID_HANDLE_VALUE ? nullptr : item;
}

// The resolved path of an open item (GetFinalPathNameByHandleW, missing
// before Vista); false when it cannot be had.
static bool FinalPath(HANDLE item, wchar_t *out, DWORD capacity)
{
    typedef DWORD(WINAPI * FinalPathProc)(HANDLE, LPWSTR, DWORD, DWORD);
    static const FinalPathProc finalPath =
        (FinalPathProc)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW");
    if (!finalPath || !item)
        return false;
    const DWORD n = finalPath(item, out, capacity, 0);
    return n > 0 && n < capacity;
}

static bool FinalPath(const PWFileSpec &spec, wchar_t *out, DWORD capacity)
{
    const HANDLE item = OpenItem(spec);
    const bool ok = FinalPath(item, out, capacity);
    if (item)
        CloseHandle(item);
    return ok;
}

// Whether an open item and the item at a path are one file: the same volume
// and file index.
static bool SameFile(HANDLE item, const PWFileSpec &other)
{
    BY_HANDLE_FILE_INFORMATION a, b;
    const HANDLE otherItem = OpenItem(other);
    const bool same = item && otherItem && GetFileInformationByHandle(item, &a) &&
                      GetFileInformationByHandle(otherItem, &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    if (otherItem)
        CloseHandle(otherItem);
    return same;
}

int PWFileSpec::LinkKind() const
{
    const DWORD attributes = Attributes(*this);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kNoLink;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return kMarkedLink;
    // An item that really lies somewhere other than in its folder is a link
    // that the file system does not mark (a host system's link seen through a
    // compatibility layer, which deletes what such a link points at).
    PWFileSpec parent;
    parent.SetToContainingFolder(*this);
    PWString name;
    GetName(&name, true);
    wchar_t self[kWidePathUnits], expected[kWidePathUnits + 260];
    if (parent.IsEmpty() || name.IsEmpty() || !FinalPath(*this, self, kWidePathUnits) ||
        !FinalPath(parent, expected, kWidePathUnits))
        return kNoLink;
    int n = lstrlenW(expected);
    if (n > 0 && expected[n - 1] != '\\')
        expected[n++] = '\\';
    const int room = (int)(sizeof expected / sizeof expected[0]) - n - 1;
    const int units = PWDecodeText(name.Text(), name.Length(), kPWEncodingUTF8, expected + n, room, true);
    if (units >= room)
        return kNoLink;
    expected[n + units] = 0;
    return lstrcmpiW(self, expected) == 0 ? kNoLink : kUnmarkedLink;
}

static int64_t Seconds1970(const FILETIME &time)
{
    return FileTimeToSeconds1970(((uint64_t)time.dwHighDateTime << 32) | time.dwLowDateTime);
}

PWErrorCode PWFileSpec::GetInfo(PWFileInfo *info) const
{
    if (fPath.IsEmpty() || !info)
        return kPWErrParameter;
    info->Reset();
    WidePath path(*this);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.text, GetFileExInfoStandard, &data))
        return PWErrorFromLastError();
    info->created = Seconds1970(data.ftCreationTime);
    info->modified = Seconds1970(data.ftLastWriteTime);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        info->kind = kPWItemFolder;
    } else {
        info->kind = kPWItemFile;
        info->size = (int64_t)(((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow);
    }
    return kPWNoErr;
}

PWErrorCode PWFileSpec::CreateFolder() const
{
    if (fPath.IsEmpty())
        return kPWErrFileNotFound;
    WidePath path(*this);
    return CreateDirectoryW(path.text, nullptr) ? kPWNoErr : PWErrorFromLastError();
}

// A failed delete or replace: kPWErrFileInUse when another opener of the
// item refused it (the caller may try again soon).
static PWErrorCode ChangeError(DWORD error)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return kPWErrFileInUse;
    return PWErrorFromPlatform((int32_t)error, kPWPlatformWin32);
}

PWErrorCode PWFileSpec::Delete() const
{
    const DWORD attributes = Attributes(*this);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kPWErrFileNotFound;
    WidePath path(*this);
    // A folder link is removed like a folder, which removes only the link.
    const BOOL ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.text) : DeleteFileW(path.text);
    return ok ? kPWNoErr : ChangeError(GetLastError());
}

PWErrorCode PWFileSpec::MoveOver(const PWFileSpec &target) const
{
    if (fPath.IsEmpty() || target.fPath.IsEmpty())
        return kPWErrParameter;
    WidePath from(*this), to(target);
    if (!from.text[0] || !to.text[0])
        return kPWErrNameTooLong;
    if (MoveFileExW(from.text, to.text, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return kPWNoErr;
    const DWORD error = GetLastError();
    // A writable file is refused as denied while anything has it open, but
    // also when the system forbids the replace: MoveForbidden tells them
    // apart once the caller stops trying again.
    const DWORD attributes = GetFileAttributesW(to.text);
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return kPWErrFileInUse;
    return ChangeError(error);
}

bool PWFileSpec::MoveForbidden(const PWFileSpec &target) const
{
    // An open for the access a replace needs is refused as denied only by
    // the system; another opener makes it a sharing violation, or none.
    for (const PWFileSpec *spec : {this, &target}) {
        WidePath path(*spec);
        for (const DWORD access : {(DWORD)DELETE, (DWORD)FILE_WRITE_DATA}) {
            const HANDLE item = CreateFileW(path.text, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
            if (item != INVALID_HANDLE_VALUE)
                CloseHandle(item);
            else if (GetLastError() == ERROR_ACCESS_DENIED)
                return true;
        }
    }
    return false;
}

PWErrorCode PWFileSpec::GetReplaceTarget(PWFileSpec *target) const
{
    if (!target)
        return kPWErrParameter;
    target->Assign(*this);
    // Where the item really lies: the end of a symbolic link, or of a host
    // system's link seen through a compatibility layer. The resolved path is
    // taken only when it names this very file: a layer may hand back a name
    // that differs (a folder's trailing dot dropped), which names another
    // item or none.
    // The item is open only for this moment (and the resolved path only when
    // it differs), since any open handle makes other saves' replaces wait.
    wchar_t final[kWidePathUnits];
    const HANDLE item = OpenItem(*this);
    if (FinalPath(item, final, kWidePathUnits)) {
        WidePath own(*this);
        PWFileSpec resolved;
        resolved.SetFromWide(final);
        if (lstrcmpiW(final, own.text) != 0 && SameFile(item, resolved))
            target->Assign(resolved);
    }
    if (item)
        CloseHandle(item);
    const DWORD attributes = Attributes(*target);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_READONLY))
        return kPWErrAccessDenied;
    return kPWNoErr;
}

// ---- program and special folders ----

PWErrorCode PWFileSpec::SetToModuleFile(void *module)
{
    wchar_t path[1024];
    const DWORD n = GetModuleFileNameW((HMODULE)module, path, 1023);
    if (n == 0 || n >= 1023) {
        const PWErrorCode err = n == 0 ? PWErrorFromLastError() : kPWErrNameTooLong;
        Clear();
        return err == kPWNoErr ? kPWErrFailed : err;
    }
    path[n] = 0;
    SetFromWide(path, (int)n);
    return kPWNoErr;
}

typedef HRESULT(WINAPI *GetFolderPathProc)(HWND, int, HANDLE, DWORD, LPWSTR);

// One try at a folder: the folder-path call when the shell has it, else the
// item-list calls.
static bool TryFolder(GetFolderPathProc getFolderPath, int csidl, PWFileSpec *spec)
{
    wchar_t path[MAX_PATH + 1] = {0};
    if (getFolderPath && SUCCEEDED(getFolderPath(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) && path[0]) {
        spec->SetFromWide(path);
        return !spec->IsEmpty();
    }
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &list)) || !list)
        return false;
    const bool ok = SHGetPathFromIDListW(list, path) && path[0];
    CoTaskMemFree(list);
    if (ok)
        spec->SetFromWide(path);
    return ok && !spec->IsEmpty();
}

PWErrorCode PWFileSpec::SetToSpecialFolder(int32_t kind)
{
    struct Row { int primary, fallback; };
    static const Row kNone = {CSIDL_DESKTOP, -1};
    Row row = kNone;
    switch (kind) {
    case kPWFolderProgramFiles: row = {CSIDL_PROGRAM_FILES, -1}; break;
    case kPWFolderSharedData:
    case kPWFolderSharedDataParent: row = {CSIDL_COMMON_APPDATA, CSIDL_WINDOWS}; break;
    case kPWFolderCommonFiles: row = {CSIDL_PROGRAM_FILES_COMMON, CSIDL_WINDOWS}; break;
    case kPWFolderDesktop:
    case kPWFolderUserProfile: row = {CSIDL_DESKTOPDIRECTORY, CSIDL_DESKTOP}; break;
    case kPWFolderStartMenuPrograms: row = {CSIDL_PROGRAMS, -1}; break;
    case kPWFolderUserData:
    case kPWFolderUserSupport: row = {CSIDL_APPDATA, CSIDL_PERSONAL}; break;
    case kPWFolderSystemDrive:
    case kPWFolderWindows: row = {CSIDL_WINDOWS, CSIDL_SYSTEM}; break;
    default: break;
    }

    // The folder-path call is missing from the oldest shells.
    const HMODULE shell = GetModuleHandleW(L"shell32.dll");
    bool found = false;
    if (shell) {
        const GetFolderPathProc getFolderPath = (GetFolderPathProc)(void *)GetProcAddress(shell, "SHGetFolderPathW");
        found = TryFolder(getFolderPath, row.primary, this) ||
                (row.fallback >= 0 && TryFolder(getFolderPath, row.fallback, this));
    }
    if (!found) {
        if (kind == kPWFolderProgramFiles) {
            SetPathText("C:\\Program Files\\");
            return kPWNoErr;
        }
        if (kind == kPWFolderSharedData && shell)
            return SetToSpecialFolder(kPWFolderUserProfile);
        return kPWErrFailed;
    }
    switch (kind) {
    case kPWFolderSharedDataParent:
    case kPWFolderUserProfile:
        SetToParent(*this);
        break;
    case kPWFolderSystemDrive: {
        const char root[4] = {fPath[0], ':', '\\', 0};
        SetPathText(root);
        break;
    }
    default:
        break;
    }
    return fPath.IsEmpty() ? kPWErrFailed : kPWNoErr;
}

char PWLookUpSystemDrive()
{
    PWFileSpec root;
    if (root.SetToSpecialFolder(kPWFolderSystemDrive) != kPWNoErr)
        return 0;
    const char c = root.PathText()[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ? c : 0;
}

PWErrorCode LaunchFile(const PWFileSpec &spec) { return LaunchFile(spec.PathText()); }

// ---- folder iteration ----

PWErrorCode PWFolderIterator::Open(const PWFileSpec &folder, uint32_t flags, bool includeFiles, bool includeFolders,
                                   PWFolderIterator **out)
{
    if (!out)
        return kPWErrParameter;
    *out = nullptr;
    PWFolderIterator *it = nullptr;
    const PWErrorCode err = Start(folder, flags, includeFiles, includeFolders, &it);
    if (err != kPWNoErr)
        return err;
    // Room for '\' and '*' after the path.
    int n = folder.ToWidePath(it->fPattern, 1024 - 2);
    if (n == 0) {
        delete it;
        return kPWErrNameTooLong;
    }
    if (it->fPattern[n - 1] != '\\')
        it->fPattern[n++] = '\\';
    it->fPattern[n++] = '*';
    it->fPattern[n] = 0;
    it->fPatternLength = n;
    if (folder.ToPortableText(&it->fPrefix) == kPWNoErr)
        it->fPrefix.AppendChar('/');
    it->fFind = INVALID_HANDLE_VALUE;
    *out = it;
    return kPWNoErr;
}

int PWFolderIterator::Next(PWFolderIterator *it, PWString *entry)
{
    if (entry)
        entry->Clear();
    if (!it || it->fDone)
        return 0;
    WIN32_FIND_DATAW data;
    for (;;) {
        if (it->fFind == INVALID_HANDLE_VALUE) {
            it->fFind = FindFirstFileW(reinterpret_cast<const wchar_t *>(it->fPattern), &data);
            if (it->fFind == INVALID_HANDLE_VALUE) {
                it->fDone = true;
                return 0;
            }
        } else if (!FindNextFileW(it->fFind, &data)) {
            FindClose(it->fFind);
            it->fFind = INVALID_HANDLE_VALUE;
            it->fDone = true;
            return 0;
        }
        const wchar_t *name = data.cFileName;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (folder ? !it->fIncludeFolders : !it->fIncludeFiles)
            continue;
        if (!it->fIncludeHidden && (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
            continue;
        if (entry) {
            if (it->fFlags & kPWListPortable)
                entry->Assign(it->fPrefix);
            entry->AppendUTF16(name, -1);
            if (it->fFlags & kPWListNoExtensions)
                SplitExtension(*entry, '/', entry, nullptr);
        }
        return folder ? kPWItemFolder : kPWItemFile;
    }
}

void PWFolderIterator::Close(PWFolderIterator *it)
{
    if (!it)
        return;
    if (it->fFind != INVALID_HANDLE_VALUE)
        FindClose(it->fFind);
    delete it;
}
