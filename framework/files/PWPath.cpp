#include "framework/files/PWPath.h"

#include <string.h>

#include "framework/core/PWTextHelpers.h"

PWPath::~PWPath() = default;

// The index where the last component starts (after its '/'), or -1.
static int LastComponentStart(const PWString &path)
{
    const char *text = path.Text();
    for (int at = path.Length() - 2; at >= 1; --at) {
        if (text[at] == '/')
            return at + 1;
    }
    return -1;
}

static void Normalize(PWString *path)
{
    // This repeats until nothing is replaced, because one pass leaves a run behind: "a/././b"
    // becomes "a/./b" after the first pass and "a/b" after the second.
    while (path->ReplaceAll("/./", "/", true, false) > 0) {
    }
    // Every trailing '/' goes, so that the normal form holds for "a//" too
    // and a second Set keeps the path as it is; a URL keeps its "://", and a
    // scheme with nothing after it names nothing.
    const int scheme = FindSchemeEnd(path->Text(), path->Length());
    const int keep = scheme > 0 ? scheme + 3 : 1;
    // Without a scheme, keep is 1, so "/" stays as the root while "/a//" becomes "/a".
    while (path->Length() > keep && path->LastChar() == '/')
        path->Chop(1);
    if (scheme > 0 && path->Length() <= keep)
        path->Clear();
}

PWErrorCode PWPath::Set(const char *text, int length, const PWPath *base)
{
    length = text ? PWTextLength(text, length) : 0;
    if (base) {
        // An empty base gives an empty path, whatever the text.
        if (base->IsEmpty()) {
            fPath.Clear();
            return kPWNoErr;
        }
        // A leading '/' is dropped so the text always lands under the base: base "/a" with either
        // "/b" or "b" gives "/a/b".
        if (length > 0 && text[0] == '/') {
            ++text;
            --length;
        }
        PWString joined(base->fPath);
        if (length > 0 && joined.LastChar() != '/')
            joined.AppendChar('/');
        joined.Append(text, length);
        fPath = joined;
    } else if (FindSchemeEnd(text, length) == 0) {
        // With neither a base nor a scheme, only text from the root is kept; relative text gives
        // an empty path.
        if (length == 0 || text[0] != '/') {
            fPath.Clear();
            return kPWNoErr;
        }
        fPath.Set(text, length);
    } else if (PWTextStartsWith("file://", false, text, length)) {
        // What follows "file://" is a path from the root, or no path at all.
        if (length == 7 || text[7] != '/') {
            fPath.Clear();
            return kPWNoErr;
        }
        fPath.Set(text + 7, length - 7);
    } else {
        fPath.Set(text, length);
    }
    Normalize(&fPath);
    return kPWNoErr;
}

void PWPath::SetToRoot()
{
    fPath = "/";
}

PWErrorCode PWPath::SetFromFileSpec(const PWFileSpec &spec)
{
    PWString text;
    const PWErrorCode err = spec.ToPortableText(&text);
    if (err != kPWNoErr) {
        fPath.Clear();
        return err;
    }
    // Only one trailing '/' is cut, never the one in "/", and this text does not go through
    // Normalize.
    if (text.Length() > 1 && text.LastChar() == '/')
        text.Chop(1);
    fPath = text;
    return kPWNoErr;
}

PWErrorCode PWPath::SetFromNativeText(const char *text, int length)
{
    PWFileSpec spec;
    spec.SetPathText(text, length);
    return SetFromFileSpec(spec);
}

PWErrorCode PWPath::SetFromFileSpecAndText(const char *text, int length, const PWFileSpec &spec)
{
    // The spec's path becomes the base, so the text is resolved under it, even text that starts
    // with '/'.
    const PWErrorCode err = SetFromFileSpec(spec);
    if (err != kPWNoErr)
        return err;
    const PWPath base(*this);
    return Set(text, length, &base);
}

void PWPath::SetToParent(const PWPath &other)
{
    const int start = LastComponentStart(other.fPath);
    if (start < 0) {
        fPath.Clear();
        return;
    }
    // The parent is copied out of other before fPath is assigned, which is what lets other be this
    // path; "/a/b" gives "/a".
    PWString parent(other.fPath.Text(), start - 1);
    fPath = parent;
}

void PWPath::GetName(PWString *out, bool withoutExtension) const
{
    const int start = LastComponentStart(fPath);
    if (start < 0) {
        out->Clear();
        return;
    }
    int length = fPath.Length() - start;
    if (withoutExtension) {
        // Only the name is searched, backward, for its last '.': "x.tar.gz" gives "x.tar", a name
        // without '.' stays whole, and ".cfg" gives an empty name.
        for (int at = length - 1; at >= 0; --at) {
            if (fPath[start + at] == '.') {
                length = at;
                break;
            }
        }
    }
    out->Set(fPath.Text() + start, length);
}

uint32_t PWPath::ExtensionCode() const
{
    return ::ExtensionCode(fPath.Text(), '/');
}

bool PWPath::IsLocal() const
{
    // The three scheme codes are computed once; a path with any other code counts as local.
    static const uint32_t ftp = SchemeCode("ftp://", -1);
    static const uint32_t smb = SchemeCode("smb://", -1);
    static const uint32_t http = SchemeCode("http://", -1);
    const uint32_t code = SchemeCode(fPath.Text(), fPath.Length());
    return code != ftp && code != smb && code != http;
}

int PWFindArchivePart(const char *text, int length, bool reading)
{
    static const char kMark[] = ".pwtome";
    const int markLength = (int)sizeof(kMark) - 1;
    length = text ? PWTextLength(text, length) : 0;
    int part = 0;
    for (int at = 0; at + markLength <= length;) {
        const int found = PWFindText(kMark, markLength, at, false, text, length, false);
        if (found == 0)
            break;
        // found counts from 1, and 0 ends the search, so end is the index just past the mark: in
        // "/x.pwtome/y", found is 3 and end is 9, where the '/' makes the part "/x.pwtome".
        const int end = found - 1 + markLength;
        if (end < length && text[end] == '/') {
            part = end;
        } else if (end == length && !reading) {
            part = end;
        } else {
            break;
        }
        at = end;
    }
    return part;
}
