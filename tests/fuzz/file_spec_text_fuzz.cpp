// The path text of PWFileSpec, nothing that touches the disk. Input: an
// options byte (the room of the wide path and the extension separator), then
// a native path A, a byte 0xFF, and a second text B (a portable path, a name,
// an extension, UTF-16 units). Every operation is compared with a reference
// written from its rules, in the length and -1 forms; drive and share paths
// must survive the trip through their portable form.
#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/PWString.h"
#include "framework/core/PWTextEncoding.h"
#include "framework/files/PWFileSpec.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using Units = std::vector<uint16_t>;

// Both slash kinds count as separators in every reference below, the way the native form of the
// spec is read.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Folds ASCII capitals only; every other byte, UTF-8 included, stays as it is.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

// Byte-by-byte prefix test that is false when the text is shorter than the prefix; without case
// sensitivity only ASCII letters are folded.
bool StartsWith(const std::string &s, const char *prefix, bool caseSensitive)
{
    const size_t n = strlen(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (caseSensitive ? s[i] != prefix[i] : Lower(s[i]) != Lower(prefix[i]))
            return false;
    return true;
}

std::string Replaced(std::string s, char from, char to)
{
    std::replace(s.begin(), s.end(), from, to);
    return s;
}

// Every comparison made through this also checks that the spec's text is NUL-terminated at its
// length.
std::string Str(const PWString &s)
{
    FUZZ_CHECK(s.Text()[s.Length()] == 0);
    return std::string(s.Text(), (size_t)s.Length());
}

std::string Str(const FuzzText &t) { return std::string(t.Data(), (size_t)t.Length()); }

// Reference normal form: "\\?\UNC\" becomes "\\", "\\?\" is dropped, then one trailing separator
// is removed from texts longer than three. For example "\\?\UNC\srv\s\" gives "\\srv\s", while
// "C:\" keeps its separator.
std::string Normal(std::string p)
{
    if (StartsWith(p, "\\\\?\\UNC\\", true))
        p = "\\\\" + p.substr(8);
    else if (StartsWith(p, "\\\\?\\", true))
        p = p.substr(4);
    if (p.size() > 3 && IsSeparator(p.back()))
        p.pop_back();
    return p;
}

// Either slash ends a directory: "C:\a/b.txt" gives 5, and a text without one gives 0.
int NameOffsetOf(const std::string &p)
{
    const size_t last = p.find_last_of("\\/");
    return last == std::string::npos ? 0 : (int)last + 1;
}

void Expect(const PWFileSpec &spec, const std::string &path)
{
    FUZZ_CHECK(Str(spec.Path()) == path);
    FUZZ_CHECK(spec.NameOffset() == NameOffsetOf(path));
}

PWFileSpec SpecOf(const std::string &path)
{
    PWFileSpec spec;
    spec.SetPathText(path.data(), (int)path.size());
    return spec;
}

// Index of the last '.' of the last component, npos without one.
size_t DotOf(const std::string &p)
{
    // A dot in a directory does not count: "C:\a.b\c" has none.
    const size_t dot = p.rfind('.');
    return dot != std::string::npos && (int)dot >= NameOffsetOf(p) ? dot : std::string::npos;
}

int ReferencePortable(const std::string &p, std::string *out)
{
    out->clear();
    if (p.empty())
        return kPWErrBadState;
    std::string t;
    if (p.size() >= 3 && IsLetter(p[0]) && p[1] == ':' && p[2] == '\\')
        t = "/Volumes/" + p.substr(0, 1) + "/" + p.substr(3);
    else if (StartsWith(p, "\\\\", true))
        t = "smb://" + p.substr(2);
    else if (p.find("://") != std::string::npos)
        t = p;
    else
        return kPWErrFailed;
    t = Replaced(t, '\\', '/');
    if (!t.empty() && t.back() == '/')
        t.pop_back();
    *out = t;
    return kPWNoErr;
}

// The last steps of reading portable text, from the working text on.
int ReferenceFromWork(std::string work, std::string *path)
{
    // Every "/./" becomes "/", including those that the folding makes.
    std::string folded;
    // Testing after every appended byte folds chains: in "/././" the first fold leaves "/", and
    // the next "./" forms "/./" again.
    for (const char c : work) {
        folded += c;
        if (folded.size() >= 3 && folded.compare(folded.size() - 3, 3, "/./") == 0)
            folded.resize(folded.size() - 2);
    }
    work = folded;
    if (!work.empty() && work.back() == '/')
        work.pop_back();
    // The prefix is caseless. A single letter must follow it, then nothing or '/': "/Volumes/D/x"
    // gives "D:\x", "/Volumes/D" gives "D:\", and "/Volumes/DD" is not found. Any other rootless
    // work is put on drive C, so an empty one gives "C:\".
    if (StartsWith(work, "/Volumes/", false)) {
        if (work.size() < 10 || !IsLetter(work[9]) || (work.size() > 10 && work[10] != '/'))
            return kPWErrPathNotFound;
        *path = work.substr(9, 1) + ":\\" + (work.size() > 11 ? work.substr(11) : "");
    } else if (StartsWith(work, "smb://", false)) {
        *path = "\\\\" + work.substr(6);
    } else {
        *path = "C:" + work + (work.empty() ? "\\" : "");
    }
    *path = Normal(Replaced(*path, '/', '\\'));
    return kPWNoErr;
}

int SchemeEnd(const std::string &t)
{
    size_t i = 0;
    while (i < t.size() && (IsLetter(t[i]) || (t[i] >= '0' && t[i] <= '9') || t[i] == '.'))
        ++i;
    return i > 0 && t.compare(i, 3, "://") == 0 ? (int)i : 0;
}

// With no base: an error leaves the spec unchanged except where said.
int ReferenceFromPortable(std::string text, std::string *path)
{
    if (SchemeEnd(text) == 0) {
        if (text.empty() || text[0] != '/')
            return kPWErrPathNotFound;
    } else if (StartsWith(text, "file://", false)) {
        text = text.substr(text.size() > 7 && text[7] == '/' ? 7 : 6);
    }
    return ReferenceFromWork(text, path);
}

// With a base, the text counts from the base's portable form, so a base that is neither drive nor
// share nor URL fails as the portable reference does. Empty text, or just "/", gives the base
// unchanged.
int ReferenceFromPortable(std::string text, const std::string &base, std::string *path)
{
    if (base.empty())
        return kPWErrPathNotFound;
    if (!text.empty() && text[0] == '/')
        text.erase(0, 1);
    if (text.empty()) {
        *path = base;
        return kPWNoErr;
    }
    std::string work;
    const int err = ReferencePortable(base, &work);
    if (err != kPWNoErr)
        return err;
    if (work.empty() || work.back() != '/')
        work += '/';
    return ReferenceFromWork(work + text, path);
}

// Drive and share paths come back from their portable form unless a '/' in
// them, a "\.\" folded away or a separator at the end is lost on the way.
// A share named "?" reads as the long-path prefix.
bool SurvivesPortableTrip(const std::string &p)
{
    const bool drive = p.size() >= 3 && IsLetter(p[0]) && p[1] == ':' && p[2] == '\\';
    const bool share = p.size() >= 3 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\' &&
                       !StartsWith(p, "\\\\?\\", true);
    return (drive || share) && p.find('/') == std::string::npos && p.find("\\.\\") == std::string::npos &&
           (p.back() != '\\' || p.size() == 3);
}

void CheckPortable(const std::string &path)
{
    // Normalising again can take another separator off the end.
    const PWFileSpec spec = SpecOf(path);
    const std::string p = Str(spec.Path());
    // Starting from "junk" makes the comparison prove that a failing call also clears the output;
    // a bad state leaves the output unchecked.
    PWString out("junk");
    std::string expected;
    const int err = ReferencePortable(p, &expected);
    FUZZ_CHECK(spec.ToPortableText(&out) == err);
    if (err != kPWErrBadState)
        FUZZ_CHECK(Str(out) == expected);
    if (!SurvivesPortableTrip(p))
        return;
    FUZZ_CHECK(err == kPWNoErr);
    PWFileSpec back;
    FUZZ_CHECK(back.SetFromPortable(out) == kPWNoErr);
    Expect(back, p);
}

// Covers the unbased read in both length forms, the read against a base, and a base that is the
// spec being set.
void CheckFromPortable(const FuzzText &text, const PWFileSpec &base)
{
    const std::string t = Str(text);
    PWFileSpec spec;
    std::string expected;
    int err = ReferenceFromPortable(t, &expected);
    FUZZ_CHECK(spec.SetFromPortable(text.Data(), text.Length()) == err);
    if (err == kPWNoErr) {
        Expect(spec, expected);
        CheckPortable(expected);
    }
    // The two forms must agree on the error code and also on the path left behind when reading
    // fails.
    if (!text.HasNul()) {
        PWFileSpec c;
        FUZZ_CHECK(c.SetFromPortable(text.CText()) == err);
        FUZZ_CHECK(Str(c.Path()) == Str(spec.Path()));
    }

    const std::string b = Str(base.Path());
    expected.clear();
    err = ReferenceFromPortable(t, b, &expected);
    // A spec that already holds a path shows what an error leaves: any error except not-found must
    // empty the path.
    PWFileSpec onBase = SpecOf("C:\\before");
    FUZZ_CHECK(onBase.SetFromPortable(text.Data(), text.Length(), &base) == err);
    if (err == kPWNoErr)
        Expect(onBase, expected);
    else if (err != kPWErrPathNotFound)
        Expect(onBase, "");
    // The base may be the spec itself.
    PWFileSpec self(base);
    FUZZ_CHECK(self.SetFromPortable(text.Data(), text.Length(), &self) == err);
    if (err == kPWNoErr)
        Expect(self, expected);
}

// Name, base name and extension follow DotOf and NameOffsetOf, so "C:\a.b\c" has the name "c" and
// no extension.
void CheckComponents(const PWFileSpec &spec, const FuzzText &b)
{
    const std::string p = Str(spec.Path());
    const size_t dot = DotOf(p), start = (size_t)NameOffsetOf(p);
    const std::string full = p.substr(start);
    const std::string base = dot == std::string::npos ? full : p.substr(start, dot - start);
    const std::string extension = dot == std::string::npos ? "" : p.substr(dot + 1);
    PWString out("junk");
    spec.GetName(&out, true);
    FUZZ_CHECK(Str(out) == full);
    spec.GetName(&out, false);
    FUZZ_CHECK(Str(out) == base);
    spec.GetExtension(&out);
    FUZZ_CHECK(Str(out) == extension);
    FUZZ_CHECK(spec.GetPathText(&out) == (p.empty() ? kPWErrBadState : kPWNoErr));
    if (!p.empty())
        FUZZ_CHECK(Str(out) == p);

    // B as a child name: one leading '\' dropped, one '\' between.
    const std::string name = Str(b);
    std::string child;
    if (!p.empty()) {
        // "C:\a" with "\b" gives "C:\a\b", and "C:\" with "x" gives "C:\x". An empty path gives an
        // empty child, and SetChild must work with the spec as its own parent.
        const std::string n = !name.empty() && name[0] == '\\' ? name.substr(1) : name;
        child = p;
        if (!n.empty())
            child += (p.back() == '\\' ? "" : "\\") + n;
        child = Normal(child);
    }
    PWFileSpec c;
    c.SetChild(b.Data(), b.Length(), spec);
    Expect(c, child);
    c = spec;
    c.SetChild(b.Data(), b.Length(), c);
    Expect(c, child);

    // The parent, and the containing folder that keeps a drive's root.
    std::string parent = p;
    // "C:\a\b\" and "C:\a\b" both give "C:\a". "C:\a" gives "C:" as a parent but "C:\" as a
    // containing folder. An empty spec leaves SetToParent's target as it was.
    if (!parent.empty() && parent.back() == '\\')
        parent.pop_back();
    const size_t last = parent.rfind('\\');
    parent = Normal(last == std::string::npos ? "" : parent.substr(0, last));
    c = SpecOf("C:\\before");
    c.SetToParent(spec);
    Expect(c, p.empty() ? "C:\\before" : parent);
    c = spec;
    c.SetToContainingFolder(c);
    if (parent.size() == 2 && parent[1] == ':')
        parent += '\\';
    Expect(c, p.empty() ? "" : parent);

    // B (up to a NUL) as a new base name and as an extension.
    const std::string word(b.CText());
    for (const bool keep : {false, true}) {
        // Only a backslash ends the directory kept here, unlike NameOffsetOf, which also takes
        // '/'.
        const size_t slash = p.rfind('\\');
        std::string renamed = (slash == std::string::npos ? "" : p.substr(0, slash + 1)) + word;
        if (keep && !extension.empty())
            renamed += "." + extension;
        c = spec;
        c.ReplaceName(b.CText(), keep);
        Expect(c, Normal(renamed));
    }
    c = spec;
    c.SetExtension(b.CText());
    // The extension replaces everything after the name's last dot, or is appended with a dot:
    // "C:\a.txt" with "md" gives "C:\a.md".
    Expect(c, Normal((dot == std::string::npos ? p : p.substr(0, dot)) + "." + word));
}

void CheckWidePath(const PWFileSpec &spec, uint8_t choice)
{
    const std::string p = Str(spec.Path());
    // The first call only counts the UTF-16 units, which size the buffer for the second.
    const int units = PWDecodeText(p.data(), (int)p.size(), kPWEncodingUTF8, nullptr, 0, true);
    Units decoded((size_t)units + 1);
    PWDecodeText(p.data(), (int)p.size(), kPWEncodingUTF8, decoded.data(), units, true);
    const bool drive = p.size() >= 3 && IsLetter(p[0]) && p[1] == ':' && IsSeparator(p[2]);
    const int prefixed = 4 + units;
    // The rooms prefixed+1 and prefixed+2 straddle the limit: the path must leave one unit free
    // beyond its terminator. With room units+5, four prefix units plus the path reach room-1 and
    // nothing is written; units+6 fits.
    for (const int room : {(int)choice, 0, 1, 5, 6, prefixed + 1, prefixed + 2, PWFileSpec::kOpenPathUnits}) {
        std::unique_ptr<uint16_t[]> block(new uint16_t[(size_t)room]);
        const int n = spec.ToWidePath(block.get(), room);
        // Only a drive path gets the four-unit long-path prefix, and only when at least six units
        // fit.
        const int prefix = drive && SchemeEnd(p) == 0 && room >= 6 ? 4 : 0;
        if (room <= 0 || p.empty() || prefix + units >= room - 1) {
            FUZZ_CHECK(n == 0);
            FUZZ_CHECK(room <= 0 || block[0] == 0);
            continue;
        }
        FUZZ_CHECK(n == prefix + units && block[n] == 0);
        for (int i = 0; i < prefix; ++i)
            FUZZ_CHECK(block[i] == (uint16_t)"\\\\?\\"[i]);
        for (int i = 0; i < units; ++i)
            FUZZ_CHECK(block[prefix + i] == (prefix && decoded[i] == '/' ? '\\' : decoded[i]));
    }
    FUZZ_CHECK(spec.ToWidePath(nullptr, 64) == 0);
}

void CheckFromWide(const FuzzText &b)
{
    // Byte pairs are read as little-endian units and an odd last byte is dropped. The added zero
    // ends the -1 form, which stops earlier when the input holds a zero unit.
    const size_t n = (size_t)b.Length() / 2;
    std::unique_ptr<uint16_t[]> units(new uint16_t[n + 1]);
    for (size_t i = 0; i < n; ++i)
        units[i] = (uint16_t)(b[(int)(2 * i)] | b[(int)(2 * i + 1)] << 8);
    units[n] = 0;
    for (const int count : {(int)n, -1}) {
        const int size = PWEncodeUTF8(units.get(), count, nullptr, 0, false);
        std::string utf8((size_t)size, 0);
        PWEncodeUTF8(units.get(), count, &utf8[0], size, false);
        PWFileSpec spec = SpecOf("C:\\before");
        spec.SetFromWide(units.get(), count);
        // A path whose UTF-8 form is 2048 bytes or longer leaves the spec empty.
        Expect(spec, size >= 2048 ? "" : Normal(utf8));
    }
}

void CheckTextFunctions(const FuzzText &b, char separator)
{
    const std::string t = Str(b);
    const int end = SchemeEnd(t);
    FUZZ_CHECK(FindSchemeEnd(b.Data(), b.Length()) == end);
    FUZZ_CHECK(FindSchemeEnd(b.CText(), -1) == SchemeEnd(std::string(b.CText())));
    uint32_t scheme = 0;
    for (int i = 0; i < end && i < 4; ++i)
        scheme = scheme << 8 | (unsigned char)Lower(t[(size_t)i]);
    FUZZ_CHECK(SchemeCode(b.Data(), b.Length()) == scheme);

    // The extension functions on the text up to a NUL.
    const std::string c(b.CText());
    for (const char sep : {'/', '\\', separator}) {
        // A dot followed by a separator starts no extension. The code takes up to four lowercased
        // bytes after the dot, and the length counts the dot: "a.txt" gives 4.
        size_t dot = c.rfind('.');
        if (dot != std::string::npos && c.find(sep, dot + 1) != std::string::npos)
            dot = std::string::npos;
        uint32_t code = 0;
        for (size_t i = dot + 1; dot != std::string::npos && i < c.size() && i < dot + 5; ++i)
            code = code << 8 | (unsigned char)Lower(c[i]);
        FUZZ_CHECK(ExtensionCode(b.CText(), sep) == code);
        FUZZ_CHECK(ExtensionStart(b.CText(), sep) == b.CText() + (dot == std::string::npos ? c.size() : dot + 1));
        FUZZ_CHECK(ExtensionLength(b.CText(), -1, sep) == (dot == std::string::npos ? 0 : (int)(c.size() - dot)));

        // In the length form the text may hold NULs.
        size_t dotN = t.rfind('.');
        if (dotN != std::string::npos && t.find(sep, dotN + 1) != std::string::npos)
            dotN = std::string::npos;
        const int length = dotN == std::string::npos ? 0 : (int)(t.size() - dotN);
        FUZZ_CHECK(ExtensionLength(b.Data(), b.Length(), sep) == length);
        PWString whole(b.Data(), b.Length()), base("junk"), extension("junk");
        SplitExtension(whole, sep, &base, &extension);
        FUZZ_CHECK(Str(base) == t.substr(0, t.size() - (size_t)length));
        FUZZ_CHECK(Str(extension) == (length ? t.substr(dotN + 1) : ""));
        // The whole text may also serve as its own base output, with the extension not asked for.
        SplitExtension(whole, sep, &whole, nullptr);
        FUZZ_CHECK(Str(whole) == Str(base));
    }

    uint32_t code = 0;
    // The code takes up to four input bytes in native byte order. Leading zero bytes are skipped,
    // so 0x00747874 gives "txt" and the name becomes "name.txt"; an empty or dot-led spelling gets
    // no added dot.
    memcpy(&code, b.Data(), std::min<size_t>(4, (size_t)b.Length()));
    // The code's bytes after its leading zeros (a zero inside stays).
    std::string letters;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (!letters.empty() || (char)(code >> shift))
            letters += (char)(code >> shift);
    PWString name("name");
    AppendExtensionCode(&name, code);
    FUZZ_CHECK(Str(name) == "name" + (letters.empty() || letters[0] == '.' ? letters : "." + letters));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    FuzzInput input(data, size);
    // One options byte gives both a buffer room and a third separator.
    const uint8_t options = input.Byte();
    const FuzzText a = input.Text(0xFF);
    const FuzzText b = input.Text(0xFF);

    // The native path A in its normal form, in both forms of length.
    PWFileSpec spec;
    spec.SetPathText(a.Data(), a.Length());
    // The spec's path, read from the length form and the -1 form, must equal the reference normal
    // form.
    const std::string p = Normal(Str(a));
    Expect(spec, p);
    PWFileSpec c;
    c.SetPathText(a.CText());
    Expect(c, Normal(std::string(a.CText())));

    // The normal form, not the raw input, is what the later checks start from.
    CheckPortable(p);
    CheckFromPortable(b, spec);
    CheckComponents(spec, b);
    CheckWidePath(spec, options);
    CheckFromWide(b);
    CheckTextFunctions(b, (char)options);
    return 0;
}
