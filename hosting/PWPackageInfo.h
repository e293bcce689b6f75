// Engine packages: a folder named after the product under the maker's support
// folder ("Pellucidworks" in Program Files, then in Common Files), holding
// "Resources\info.txt", whose non-blank lines describe the package; line 2
// names the engine library relative to the package folder.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"

class PWFileSpec;
class PWString;
class PWStringList;

// The parsed "info.txt". Texts are NUL-terminated and cut to fit; a text line
// that is exactly "*" leaves its field empty (not lines 2 and 14-17). Copied
// whole by callers.
struct PWPackageInfo {
    char text13[32];          // line 13
    int32_t values[4];        // lines 14-17
    char fallbackName[128];   // line 5
    char displayName[128];    // line 1
    char text3[128];          // line 3
    char libraryPath[1024];   // line 2, as <package folder>\<line 2>, native
    char text6[128];          // line 6
    char text7[64];           // line 7
    char texts8to12[5][128];  // lines 8-12
    char text18[64];          // line 18
    uint8_t reserved[192];    // zero
};
static_assert(sizeof(PWPackageInfo) == 2544, "package record layout");

// i = 0: <Program Files>\Pellucidworks, i = 1: <Common Files>\Pellucidworks.
// kPWErrParameter for any other i (the end of every candidate loop);
// kPWErrPathNotFound when the folder does not exist.
PWErrorCode GetSupportFolder(int i, PWFileSpec *out);
// <folder>\Resources\info.txt
void GetPackageInfoPath(const PWFileSpec &folder, PWFileSpec *out);
// The first support folder's <product> folder that holds a package
// description; kPWErrPathNotFound when none does. A null product gives the
// program's own folder.
PWErrorCode FindPackageFolder(const char *product, PWFileSpec *out);
// Reads and parses the package's description. The record is zeroed on every
// failure; an empty library line gives kPWErrBadState.
PWErrorCode ReadPackageInfo(const PWFileSpec &folder, PWPackageInfo *out);
// The parse of ReadPackageInfo, on the description's text.
PWErrorCode ParsePackageInfo(const PWString &text, const PWFileSpec &folder, PWPackageInfo *out);
// Reads the description and hands out what is asked for (each may be null):
// the record, the display name (line 1, else line 5), line 3 and the library.
PWErrorCode QueryPackage(const PWFileSpec &folder, PWPackageInfo *info, PWString *name, PWString *text3,
                         PWFileSpec *library);
PWErrorCode QueryPackageByName(const char *product, PWPackageInfo *info, PWString *name, PWString *text3,
                               PWFileSpec *library);
PWErrorCode FindPackageInfo(const char *product, PWPackageInfo *info);
// Empties the list, then adds what each existing support folder holds (hidden
// items included; with portable set, as portable paths).
PWErrorCode ListSupportFolders(PWStringList *list, bool portable);
