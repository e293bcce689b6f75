// PWFileSpec's disk calls for the native build, so that code over files
// (streams, whole-file writes, preferences) runs under the sanitizers. Paths
// are taken as they are; folders that only Windows has are unimplemented.
#ifndef _WIN32
#include "framework/files/PWFileSpec.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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
    if (fPath.IsEmpty() || stat(fPath.Text(), &st) != 0)
        return kPWItemNone;
    return S_ISDIR(st.st_mode) ? kPWItemFolder : kPWItemFile;
}

int PWFileSpec::LinkKind() const
{
    struct stat st;
    return (!fPath.IsEmpty() && lstat(fPath.Text(), &st) == 0 && S_ISLNK(st.st_mode)) ? kMarkedLink : kNoLink;
}

PWErrorCode PWFileSpec::GetInfo(PWFileInfo *info) const
{
    if (fPath.IsEmpty() || !info)
        return kPWErrParameter;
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
    return mkdir(fPath.Text(), 0777) == 0 ? kPWNoErr : PWErrorFromErrno(errno);
}

PWErrorCode PWFileSpec::Delete() const
{
    struct stat st;
    if (fPath.IsEmpty() || lstat(fPath.Text(), &st) != 0)
        return kPWErrFileNotFound;
    const int rc = S_ISDIR(st.st_mode) ? rmdir(fPath.Text()) : unlink(fPath.Text());
    return rc == 0 ? kPWNoErr : PWErrorFromErrno(errno);
}

PWErrorCode PWFileSpec::MoveOver(const PWFileSpec &target) const
{
    if (fPath.IsEmpty() || target.fPath.IsEmpty())
        return kPWErrParameter;
    return rename(fPath.Text(), target.fPath.Text()) == 0 ? kPWNoErr : PWErrorFromErrno(errno);
}

PWErrorCode PWFileSpec::GetReplaceTarget(PWFileSpec *target) const
{
    if (!target)
        return kPWErrParameter;
    target->Assign(*this);
    // As the system follows links when it opens a path, at most 40 of them.
    struct stat st;
    int links = 0;
    while (lstat(target->fPath.Text(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (++links > 40)
            return kPWErrFailed;
        char buffer[4096];
        const ssize_t n = readlink(target->fPath.Text(), buffer, sizeof buffer);
        if (n < 0)
            return PWErrorFromErrno(errno);
        if (n >= (ssize_t)sizeof buffer)
            return kPWErrNameTooLong;
        PWString path;
        if (buffer[0] != '/')
            path.Set(target->fPath.Text(), target->fNameOffset);  // the link's folder, with its '/'
        path.Append(buffer, (int)n);
        target->SetFromString(path);
    }
    if (stat(target->fPath.Text(), &st) != 0 || S_ISDIR(st.st_mode))
        return kPWNoErr;  // missing, or not a file: the replacing step answers
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target->fPath.Text(), W_OK) != 0)
        return kPWErrAccessDenied;
    return kPWNoErr;
}

PWErrorCode PWFileSpec::SetToModuleFile(void *)
{
    Clear();
    return kPWErrUnimplemented;
}

PWErrorCode PWFileSpec::SetToSpecialFolder(int32_t)
{
    return kPWErrUnimplemented;
}

char PWLookUpSystemDrive() { return 'C'; }

PWErrorCode PWFolderIterator::Open(const PWFileSpec &, uint32_t, bool, bool, PWFolderIterator **out)
{
    if (out)
        *out = nullptr;
    return kPWErrUnimplemented;
}

int PWFolderIterator::Next(PWFolderIterator *, PWString *entry)
{
    if (entry)
        entry->Clear();
    return 0;
}

void PWFolderIterator::Close(PWFolderIterator *) {}
#endif
