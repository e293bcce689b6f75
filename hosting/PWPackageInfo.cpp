#include "hosting/PWPackageInfo.h"

#include <string.h>

#include "framework/core/PWString.h"
#include "framework/core/PWStringList.h"
#include "framework/core/PWTextHelpers.h"
#include "framework/core/PWTextReader.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileStream.h"

namespace {

const int kInfoLines = 18;

// A text field: cut to fit, "*" standing for nothing.
void StoreText(char *field, int size, const PWString &line, bool starMeansEmpty)
{
    if (starMeansEmpty && line.Equals("*"))
        return;
    const int n = line.Length() < size - 1 ? line.Length() : size - 1;
    memcpy(field, line.Text(), n);
    field[n] = 0;
}

// Stores line `number` (1-based, counting non-blank lines) of the description.
void StoreLine(PWPackageInfo *info, int number, const PWString &line, PWString *library)
{
    switch (number) {
    case 1: StoreText(info->displayName, sizeof info->displayName, line, true); break;
    case 2: *library = line; break;
    case 3: StoreText(info->text3, sizeof info->text3, line, true); break;
    case 4: break;
    case 5: StoreText(info->fallbackName, sizeof info->fallbackName, line, true); break;
    case 6: StoreText(info->text6, sizeof info->text6, line, true); break;
    case 7: StoreText(info->text7, sizeof info->text7, line, true); break;
    case 8: case 9: case 10: case 11: case 12:
        StoreText(info->texts8to12[number - 8], sizeof info->texts8to12[0], line, true);
        break;
    case 13: StoreText(info->text13, sizeof info->text13, line, true); break;
    case 14: case 15: case 16: case 17:
        info->values[number - 14] = PWTextToInt(line.Text(), line.Length());
        break;
    case 18: StoreText(info->text18, sizeof info->text18, line, true); break;
    default: break;
    }
}

}  // namespace

PWErrorCode GetSupportFolder(int i, PWFileSpec *out)
{
    int32_t kind;
    if (i == 0)
        kind = kPWFolderProgramFiles;
    else if (i == 1)
        kind = kPWFolderCommonFiles;
    else
        return kPWErrParameter;
    PWFileSpec special;
    PWErrorCode result = special.SetToSpecialFolder(kind);
    if (result != 0)
        return result;
    out->SetChild(kPWSupportFolderName, special);
    return out->GetKind() == kPWItemFolder ? 0 : kPWErrPathNotFound;
}

void GetPackageInfoPath(const PWFileSpec &folder, PWFileSpec *out)
{
    PWFileSpec resources;
    resources.SetChild("Resources", folder);
    out->SetChild("info.txt", resources);
}

PWErrorCode FindPackageFolder(const char *product, PWFileSpec *out)
{
    if (!product)
        return out->SetToAppFolder();
    for (int i = 0;; ++i) {
        PWFileSpec support;
        const PWErrorCode result = GetSupportFolder(i, &support);
        if (result == kPWErrParameter)
            break;
        if (result != 0)
            continue;
        PWFileSpec candidate, info;
        candidate.SetChild(product, support);
        GetPackageInfoPath(candidate, &info);
        if (candidate.GetKind() == kPWItemFolder && info.GetKind() == kPWItemFile) {
            out->Assign(candidate);
            return 0;
        }
    }
    return kPWErrPathNotFound;
}

PWErrorCode ReadPackageInfo(const PWFileSpec &folder, PWPackageInfo *out)
{
    if (!out)
        return kPWErrParameter;
    memset(out, 0, sizeof *out);
    PWFileSpec infoPath;
    GetPackageInfoPath(folder, &infoPath);
    PWString text;
    const PWErrorCode result = ReadWholeFile(infoPath, &text, -1);
    if (result != 0)
        return result;
    return ParsePackageInfo(text, folder, out);
}

PWErrorCode ParsePackageInfo(const PWString &text, const PWFileSpec &folder, PWPackageInfo *out)
{
    if (!out)
        return kPWErrParameter;
    memset(out, 0, sizeof *out);
    // Only non-blank lines count: the reader skips blank ones.
    PWTextReader reader;
    reader.SetText(text);
    PWString line, library;
    for (int number = 1; number <= kInfoLines; ++number) {
        const int status = reader.ReadLine(&line);
        if (line.IsEmpty() && status != 0)
            break;
        StoreLine(out, number, line, &library);
        if (status != 0)
            break;
    }

    if (library.IsEmpty()) {
        memset(out, 0, sizeof *out);
        return kPWErrBadState;
    }
    PWFileSpec libraryFile;
    libraryFile.SetChild(library.Text(), library.Length(), folder);
    if (libraryFile.IsEmpty() || libraryFile.Path().Length() >= (int)sizeof out->libraryPath) {
        memset(out, 0, sizeof *out);
        return libraryFile.IsEmpty() ? kPWErrBadState : kPWErrNameTooLong;
    }
    StoreText(out->libraryPath, sizeof out->libraryPath, libraryFile.Path(), false);
    return 0;
}

PWErrorCode QueryPackage(const PWFileSpec &folder, PWPackageInfo *info, PWString *name, PWString *text3,
                         PWFileSpec *library)
{
    PWPackageInfo read;
    const PWErrorCode result = ReadPackageInfo(folder, &read);
    if (result != 0)
        return result;
    if (info)
        *info = read;
    if (name)
        *name = read.displayName[0] ? read.displayName : read.fallbackName;
    if (text3)
        *text3 = read.text3;
    if (library)
        library->SetPathText(read.libraryPath);
    return 0;
}

PWErrorCode QueryPackageByName(const char *product, PWPackageInfo *info, PWString *name, PWString *text3,
                               PWFileSpec *library)
{
    PWFileSpec folder;
    const PWErrorCode result = FindPackageFolder(product, &folder);
    if (result != 0)
        return result;
    return QueryPackage(folder, info, name, text3, library);
}

PWErrorCode FindPackageInfo(const char *product, PWPackageInfo *info)
{
    PWFileSpec folder;
    const PWErrorCode result = FindPackageFolder(product, &folder);
    if (result != 0)
        return result;
    return ReadPackageInfo(folder, info);
}

PWErrorCode ListSupportFolders(PWStringList *list, bool portable)
{
    list->RemoveAll();
    for (int i = 0;; ++i) {
        PWFileSpec support;
        const PWErrorCode result = GetSupportFolder(i, &support);
        if (result == kPWErrParameter)
            break;
        if (result == 0)
            support.ListFolder(list, list, portable ? kPWListHidden | kPWListPortable : kPWListHidden, false);
    }
    return 0;
}
