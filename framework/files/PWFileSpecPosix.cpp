// PWFileSpec's disk calls for the native build, so that code over files
// (streams, whole-file writes, preferences) runs under the sanitizers. Paths
// are taken as they are; folders that only Windows has are unimplemented.
// Folder listings give names (portable entries are unimplemented).
#ifndef _WIN32
#include "framework/files/PWFileSpec.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

// Maps an errno value to the framework's codes. Zero gives kPWNoErr, and any unlisted number, such
// as EBUSY or ELOOP, falls to kPWErrFailed.
PWErrorCode PWErrorFromErrno(int number)
{
    switch (number) {
    case 0: return kPWNoErr;
    case ENOENT: return kPWErrFileNotFound;
    case ENOTDIR: return kPWErrPathNotFound;
    case EACCES:
    case EPERM: return kPWErrAccessDenied;
    case EEXIST: return kPWErrAlreadyExists;
    case ENOTEMPTY: return kPWErrDirectoryNotEmpty;
    case EISDIR: return kPWErrIsDirectory;
    case ENOSPC: return kPWErrVolumeFull;
    case EROFS: return kPWErrLocked;
    case ENAMETOOLONG: return kPWErrNameTooLong;
    case ENOMEM: return kPWErrAllocationFailed;
    case EIO: return kPWErrIO;
    default: return kPWErrFailed;
    }
}

int32_t PWFileSpec::GetKind() const
{
    struct stat st;
    // stat follows links, so a link to a folder reports kPWItemFolder and a dangling link reports
    // kPWItemNone. Devices, pipes and sockets all count as files.
    if (fPath.IsEmpty() || stat(fPath.Text(), &st) != 0)
        return kPWItemNone;
    return S_ISDIR(st.st_mode) ? kPWItemFolder : kPWItemFile;
}

int PWFileSpec::LinkKind() const
{
    struct stat st;
    // lstat looks at the last component itself rather than its target. So only a symbolic link
    // gives kMarkedLink, and no unmarked kind is ever reported here.
    return (!fPath.IsEmpty() && lstat(fPath.Text(), &st) == 0 && S_ISLNK(st.st_mode)) ? kMarkedLink : kNoLink;
}

PWErrorCode PWFileSpec::GetInfo(PWFileInfo *info) const
{
    if (fPath.IsEmpty() || !info)
        return kPWErrParameter;
    // Resetting first means a failed stat leaves info in its reset state. created and, for
    // folders, size keep their reset values, because only st_mtime and st_size are copied.
    info->Reset();
    struct stat st;
    if (stat(fPath.Text(), &st) != 0)
        return PWErrorFromErrno(errno);
    info->modified = (int64_t)st.st_mtime;
    if (S_ISDIR(st.st_mode)) {
        info->kind = kPWItemFolder;
    } else {
        info->kind = kPWItemFile;
        info->size = (int64_t)st.st_size;
    }
    return kPWNoErr;
}

PWErrorCode PWFileSpec::CreateFolder() const
{
    if (fPath.IsEmpty())
        return kPWErrFileNotFound;
    // The 0777 mode is narrowed by the process umask. An existing path fails with EEXIST, which
    // gives kPWErrAlreadyExists.
    return mkdir(fPath.Text(), 0777) == 0 ? kPWNoErr : PWErrorFromErrno(errno);
}

PWErrorCode PWFileSpec::Delete() const
{
    struct stat st;
    // lstat is used so a link is unlinked itself and never its target folder; a dangling link can
    // still be removed. Any lstat failure, EACCES included, reports kPWErrFileNotFound.
    if (fPath.IsEmpty() || lstat(fPath.Text(), &st) != 0)
        return kPWErrFileNotFound;
    const int rc = S_ISDIR(st.st_mode) ? rmdir(fPath.Text()) : unlink(fPath.Text());
    return rc == 0 ? kPWNoErr : PWErrorFromErrno(errno);
}

PWErrorCode PWFileSpec::MoveOver(const PWFileSpec &target) const
{
    if (fPath.IsEmpty() || target.fPath.IsEmpty())
        return kPWErrParameter;
    // rename replaces an existing target in one step on one file system. Across devices it fails
    // with EXDEV, which maps to kPWErrFailed.
    return rename(fPath.Text(), target.fPath.Text()) == 0 ? kPWNoErr : PWErrorFromErrno(errno);
}

// A rename here is never refused as in use: its own error says why.
bool PWFileSpec::MoveForbidden(const PWFileSpec &) const { return false; }

PWErrorCode PWFileSpec::GetReplaceTarget(PWFileSpec *target) const
{
    if (!target)
        return kPWErrParameter;
    target->Assign(*this);
    // As the system follows links when it opens a path, at most 40 of them.
    struct stat st;
    int links = 0;
    while (lstat(target->fPath.Text(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The 41st link gives up with kPWErrFailed.
        if (++links > 40)
            return kPWErrFailed;
        char buffer[4096];
        const ssize_t n = readlink(target->fPath.Text(), buffer, sizeof buffer);
        if (n < 0)
            return PWErrorFromErrno(errno);
        // readlink neither ends the text with a zero nor reports a cut. A result that fills the
        // whole buffer may have been cut, so it is refused.
        if (n >= (ssize_t)sizeof buffer)
            return kPWErrNameTooLong;
        PWString path;
        // A relative link is resolved against the link's folder. For example, /a/b/ln holding
        // "../x" becomes "/a/b/../x", and the loop then checks that path in turn.
        if (buffer[0] != '/')
            path.Set(target->fPath.Text(), target->fNameOffset);  // the link's folder, with its '/'
        path.Append(buffer, (int)n);
        target->SetFromString(path);
    }
    if (stat(target->fPath.Text(), &st) != 0 || S_ISDIR(st.st_mode))
        return kPWNoErr;  // missing, or not a file: the replacing step answers
    // The mode-bit test refuses a file with no write bit even where access() alone would allow the
    // write, as for the superuser.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target->fPath.Text(), W_OK) != 0)
        return kPWErrAccessDenied;
    return kPWNoErr;
}

PWErrorCode PWFileSpec::SetToModuleFile(void *)
{
    // Clearing leaves the caller an empty spec to test, not a stale path.
    Clear();
    return kPWErrUnimplemented;
}

PWErrorCode PWFileSpec::SetToSpecialFolder(int32_t)
{
    return kPWErrUnimplemented;
}

char PWLookUpSystemDrive() { return 'C'; }

// Names only: portable entries are refused.
PWErrorCode PWFolderIterator::Open(const PWFileSpec &folder, uint32_t flags, bool includeFiles, bool includeFolders,
                                   PWFolderIterator **out)
{
    if (!out)
        return kPWErrParameter;
    *out = nullptr;
    // This is checked before Start, so no iterator is made and *out stays null.
    if (flags & kPWListPortable)
        return kPWErrUnimplemented;
    PWFolderIterator *it = nullptr;
    const PWErrorCode err = Start(folder, flags, includeFiles, includeFolders, &it);
    if (err != kPWNoErr)
        return err;
    it->fFind = opendir(folder.PathText());
    if (!it->fFind) {
        // errno is read before delete, which could otherwise change it.
        const PWErrorCode failed = PWErrorFromErrno(errno);
        delete it;
        return failed;
    }
    *out = it;
    return kPWNoErr;
}

int PWFolderIterator::Next(PWFolderIterator *it, PWString *entry)
{
    if (entry)
        entry->Clear();
    if (!it || it->fDone)
        return 0;
    while (const struct dirent *d = readdir(static_cast<DIR *>(it->fFind))) {
        const char *name = d->d_name;
        // "." and ".." are always skipped. Other dot-names are skipped unless hidden items were
        // asked for.
        if (!strcmp(name, ".") || !strcmp(name, "..") || (name[0] == '.' && !it->fIncludeHidden))
            continue;
        PWString path(it->fFolder.Path());
        if (path.LastChar() != '/')
            path.AppendChar('/');
        path.Append(name);
        struct stat st;
        // Entries that vanished since readdir, or that are dangling links, are skipped. Because
        // stat follows links, a link to a folder counts as a folder.
        if (stat(path.Text(), &st) != 0)
            continue;
        const int kind = S_ISDIR(st.st_mode) ? kPWItemFolder : kPWItemFile;
        if (kind == kPWItemFolder ? !it->fIncludeFolders : !it->fIncludeFiles)
            continue;
        // Only the bare name is returned, never the joined path.
        if (entry)
            entry->Set(name, (int)strlen(name));
        return kind;
    }
    // fDone makes later calls return 0 without reading again. The DIR stays open until Close.
    it->fDone = true;
    return 0;
}

void PWFolderIterator::Close(PWFolderIterator *it)
{
    if (!it)
        return;
    if (it->fFind)
        closedir(static_cast<DIR *>(it->fFind));
    delete it;
}
#endif
