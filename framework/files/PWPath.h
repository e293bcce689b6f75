// One portable path for every readable thing: native files and folders,
// items inside ".pwtome" archives at any depth, URLs and overlay items. The
// text operations work anywhere; the I/O methods act through the one
// PWFileSystem, which PWFileSystem::Create must have made.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"
#include "framework/files/PWFileSpec.h"

class PWImage;
class PWStringList;

// The Win32 headers' LoadImage macro would rename the methods below.
#if defined(_WIN32) && defined(LoadImage)
#undef LoadImage
#endif

// PWPath::List flags.
constexpr uint32_t kPWPathListFullPaths = 0x08;
constexpr uint32_t kPWPathListRecursive = 0x10;

// Prefetch kinds.
constexpr uint32_t kPWPrefetchImage = 0x02;
constexpr uint32_t kPWPrefetchGrey = 0x04;  // with kPWPrefetchImage

// Kind bits of the file system's PWFileInfo records.
constexpr int32_t kPWPathFolder = 0x01;
constexpr int32_t kPWPathArchiveOrURL = 0x02;
constexpr int32_t kPWPathOverlay = 0x08;

class PWPath : public PWObject {
public:
    PWPath() = default;
    PWPath(const PWPath &other) : PWObject(), fPath(other.fPath) {}
    PWPath &operator=(const PWPath &other) { fPath = other.fPath; return *this; }
    ~PWPath() override;

    // Paths hash and compare by their text.
    const PWObject *Key() const override { return &fPath; }

    const PWString &Text() const { return fPath; }
    bool IsEmpty() const { return fPath.IsEmpty(); }

    // Always 0. Relative texts need a base; "file://" goes, "/./" collapses,
    // one trailing '/' goes (not from "/").
    PWErrorCode Set(const char *text, int length = -1, const PWPath *base = nullptr);
    PWErrorCode Set(const PWString &text, const PWPath *base = nullptr) { return Set(text.Text(), text.Length(), base); }
    void SetToRoot();
    void Clear() { fPath.Clear(); }
    PWErrorCode SetFromFileSpec(const PWFileSpec &spec);
    PWErrorCode SetFromNativeText(const char *text, int length = -1);
    PWErrorCode SetFromFileSpecAndText(const char *text, int length, const PWFileSpec &spec);
    // other may be this path.
    void SetToParent(const PWPath &other);
    void GetName(PWString *out, bool withoutExtension) const;
    uint32_t ExtensionCode() const;
    // False for ftp, smb and the HTTP schemes.
    bool IsLocal() const;

    // ---- I/O through the file system ----
    PWErrorCode ReadRange(int64_t offset, int32_t length, PWString *out) const;
    // cap: negative for none; a longer item is cut to cap bytes with
    // kPWErrTruncated.
    PWErrorCode ReadAll(PWString *out, int32_t cap = -1) const;
    PWErrorCode Write(int64_t offset, const PWString &data, bool truncate, int32_t length = -1) const;
    PWErrorCode WriteAll(const PWString &data) const { return Write(0, data, true, -1); }
    // Either list may be null.
    PWErrorCode List(PWStringList *files, PWStringList *folders, uint32_t flags) const;
    PWErrorCode GetInfo(PWFileInfo *info) const;
    bool IsFolder() const;
    bool IsFile() const;
    PWErrorCode GetNativeSpec(PWFileSpec *out) const;
    PWErrorCode Prefetch(uint32_t kinds) const;
    void Invalidate() const;
    // The image comes with one reference for the caller (null on failure).
    PWErrorCode LoadImage(bool grey, PWImage **outImage, PWString *extra) const;
    PWErrorCode LoadImageInto(bool grey, PWImage *target, PWString *extra) const;

private:
    PWString fPath;
};

// Length of the archive part of a path (0 when there is none): every
// ".pwtome" (any case) followed by '/' or, when not reading, ending the path
// extends it; the first one followed by anything else ends the search.
int PWFindArchivePart(const char *text, int length, bool reading);
