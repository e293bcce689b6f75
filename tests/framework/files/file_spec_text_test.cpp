// Path text of PWFileSpec: normal form, portable and wide forms, names and
// extensions, and the free text functions. Pure text: runs natively and under
// Wine (the system drive is C in both).
#include <gtest/gtest.h>

#include <string>

#include "framework/core/PWRandom.h"
#include "framework/files/PWFileSpec.h"

// Builds a spec through SetPathText alone, so every case below tests how that setter normalizes
// its text.
static PWFileSpec Spec(const char *path)
{
    PWFileSpec spec;
    spec.SetPathText(path);
    return spec;
}

TEST(FileSpecText, NormalForm)
{
    // nameOffset is the byte index in the normal form where the last name begins, or just past the
    // root when there is none: "C:\a\b.txt" gives 5 and "C:\" gives 3.
    struct Case { const char *in, *path; int nameOffset; };
    static const Case kCases[] = {
        {"C:\\dir\\", "C:\\dir", 3},
        {"C:\\", "C:\\", 3},
        {"C:\\a\\b.txt", "C:\\a\\b.txt", 5},
        {"\\\\?\\C:\\x", "C:\\x", 3},
        {"\\\\?\\UNC\\srv\\share\\x", "\\\\srv\\share\\x", 12},
        {"\\\\?\\c:\\x", "c:\\x", 3},
        {"\\\\?\\", "", 0},
        {"name", "name", 0},
        {"C:/a/b/", "C:/a/b", 5},
        {"ab\\", "ab\\", 3},  // three bytes: the separator stays
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.in);
        const PWFileSpec spec = Spec(c.in);
        EXPECT_STREQ(spec.PathText(), c.path);
        EXPECT_EQ(spec.NameOffset(), c.nameOffset);
    }
    // A null text is ignored and the spec keeps its earlier path.
    PWFileSpec spec = Spec("C:\\keep");
    spec.SetPathText(nullptr);
    EXPECT_STREQ(spec.PathText(), "C:\\keep");
    PWString out;
    // A null output is refused before the spec's state is looked at; an empty spec then answers
    // kPWErrBadState.
    EXPECT_EQ(spec.GetPathText(nullptr), kPWErrParameter);
    spec.Clear();
    EXPECT_EQ(spec.GetPathText(&out), kPWErrBadState);
    spec.SetToDriveC();
    EXPECT_STREQ(spec.PathText(), "C:\\");
}

TEST(FileSpecText, ToPortable)
{
    struct Case { const char *path; PWErrorCode err; const char *portable; };
    static const Case kCases[] = {
        {"C:\\Music\\a.mp3", 0, "/Volumes/C/Music/a.mp3"},
        {"C:\\", 0, "/Volumes/C"},
        {"d:\\x\\", 0, "/Volumes/d/x"},
        {"\\\\srv\\share\\x", 0, "smb://srv/share/x"},
        {"\\\\srv\\share", 0, "smb://srv/share"},
        {"relative\\x", kPWErrFailed, ""},
        {"C:", kPWErrFailed, ""},
        {"1:\\x", kPWErrFailed, ""},
        {"ftp://h/x", 0, "ftp://h/x"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.path);
        // The output starts as "junk", so each failing case also proves that a failure leaves it
        // empty.
        PWString out("junk");
        EXPECT_EQ(Spec(c.path).ToPortableText(&out), c.err);
        EXPECT_STREQ(out.Text(), c.portable);
    }
    PWString out;
    // An empty spec has no portable form.
    EXPECT_EQ(PWFileSpec().ToPortableText(&out), kPWErrBadState);
}

TEST(FileSpecText, FromPortable)
{
    struct Case { const char *text; const char *base; PWErrorCode err; const char *path; };
    static const Case kCases[] = {
        {"/Volumes/D", nullptr, 0, "D:\\"},
        {"/Volumes/D/", nullptr, 0, "D:\\"},
        {"/Volumes/D/x/./y/", nullptr, 0, "D:\\x\\y"},
        {"/Volumes/D/x/././y", nullptr, 0, "D:\\x\\y"},
        {"/volumes/e/Data", nullptr, 0, "e:\\Data"},
        {"/Volumes/DD/x", nullptr, kPWErrPathNotFound, ""},
        {"/Volumes/1/x", nullptr, kPWErrPathNotFound, ""},
        {"/Volumes/", nullptr, 0, "C:\\Volumes"},  // no drive letter: a folder of the system drive
        {"file:///Volumes/C/x", nullptr, 0, "C:\\x"},
        {"FILE:///Volumes/C/x", nullptr, 0, "C:\\x"},
        {"file://tmp/x", nullptr, 0, "C:\\tmp\\x"},
        {"smb://srv/share", nullptr, 0, "\\\\srv\\share"},
        {"SMB://srv/share/a/b", nullptr, 0, "\\\\srv\\share\\a\\b"},
        {"/tmp/x", nullptr, 0, "C:\\tmp\\x"},
        {"/", nullptr, 0, "C:\\"},
        {"x", nullptr, kPWErrPathNotFound, ""},
        {"", nullptr, kPWErrPathNotFound, ""},
        {"/", "C:\\a", 0, "C:\\a"},
        {"", "C:\\a", 0, "C:\\a"},
        {"b/c", "C:\\a", 0, "C:\\a\\b\\c"},
        {"/b/c", "C:\\a", 0, "C:\\a\\b\\c"},
        {"b", "C:\\", 0, "C:\\b"},
        {"b", "\\\\srv\\share", 0, "\\\\srv\\share\\b"},
        {"b", "", kPWErrPathNotFound, ""},
        {"b", "relative", kPWErrFailed, ""},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.text) + " on " + (c.base ? c.base : "(none)"));
        // The base is built even when unused, but its address is passed only when the case names
        // one.
        PWFileSpec spec, base = Spec(c.base ? c.base : "");
        const PWErrorCode err = spec.SetFromPortable(c.text, -1, c.base ? &base : nullptr);
        EXPECT_EQ(err, c.err);
        // The path is compared on success, when there is no base, or on kPWErrFailed; a
        // kPWErrPathNotFound against an empty base leaves it unchecked.
        if (err == kPWNoErr || c.base == nullptr || c.err == kPWErrFailed) {
            EXPECT_STREQ(spec.PathText(), c.path);
        }
    }
    // The base may be the spec itself.
    PWFileSpec spec = Spec("C:\\a");
    // The base may be the spec being set, and it is still read as "C:\a".
    EXPECT_EQ(spec.SetFromPortable("b", -1, &spec), kPWNoErr);
    EXPECT_STREQ(spec.PathText(), "C:\\a\\b");
}

// Every drive and share path survives the trip through its portable form.
TEST(FileSpecText, PortableRoundTrip)
{
    // The index below runs over the 10 bytes before the terminator.
    static const char kChars[] = "ab.Z9 -_\xC3\xA9";
    PWRandom random;
    // A fixed seed makes every run build the same 2000 paths.
    random.SetSeed(77);
    for (int i = 0; i < 2000; i++) {
        // Odd rounds start at a share and even rounds at a drive letter that cycles through the
        // alphabet, so round 2 gives "C:".
        std::string path = (i & 1) ? "\\\\host\\share" : std::string(1, (char)('A' + i % 26)) + ":";
        // Each path gets 1 to 4 names of 1 to 6 bytes.
        const int parts = 1 + (int)(random.Next() % 4);
        for (int p = 0; p < parts; p++) {
            path += '\\';
            const int n = 1 + (int)(random.Next() % 6);
            for (int k = 0; k < n; k++)
                path += kChars[random.Next() % (sizeof kChars - 1)];
            if (path.back() == '.')
                path += 'x';  // "/./" would be folded away
        }
        SCOPED_TRACE(path);
        PWString portable;
        ASSERT_EQ(Spec(path.c_str()).ToPortableText(&portable), kPWNoErr);
        PWFileSpec back;
        ASSERT_EQ(back.SetFromPortable(portable), kPWNoErr);
        ASSERT_STREQ(back.PathText(), path.c_str());
    }
}

TEST(FileSpecText, Components)
{
    PWFileSpec spec, folder = Spec("C:\\a");
    // A leading separator on the child is not doubled.
    spec.SetChild("\\x", folder);
    EXPECT_STREQ(spec.PathText(), "C:\\a\\x");
    spec.SetChild("\\x", Spec("C:\\"));
    EXPECT_STREQ(spec.PathText(), "C:\\x");
    // An empty child yields the folder itself.
    spec.SetChild("", folder);
    EXPECT_STREQ(spec.PathText(), "C:\\a");
    // Without a folder the result is empty.
    spec.SetChild("x", PWFileSpec());
    EXPECT_TRUE(spec.IsEmpty());
    spec = folder;
    // The folder may be the spec being set.
    spec.SetChild("b.txt", spec);
    EXPECT_STREQ(spec.PathText(), "C:\\a\\b.txt");
    EXPECT_EQ(spec.NameOffset(), 5);

    struct Parent { const char *path, *parent; };
    // SetToParent cuts at the last separator and keeps none: "C:\a" gives "C:".
    // SetToContainingFolder, below, gives "C:\" instead.
    static const Parent kParents[] = {
        {"C:\\", ""}, {"C:\\a", "C:"}, {"C:\\a\\b", "C:\\a"}, {"name", ""}, {"\\\\srv\\share\\x", "\\\\srv\\share"},
    };
    for (const Parent &c : kParents) {
        SCOPED_TRACE(c.path);
        spec = Spec(c.path);
        spec.SetToParent(spec);
        EXPECT_STREQ(spec.PathText(), c.parent);
    }
    spec.SetToContainingFolder(Spec("C:\\a"));
    EXPECT_STREQ(spec.PathText(), "C:\\");
    spec.SetToContainingFolder(Spec("C:\\a\\b"));
    EXPECT_STREQ(spec.PathText(), "C:\\a");
    spec = Spec("C:\\keep");
    // An empty source leaves the spec unchanged.
    spec.SetToParent(PWFileSpec());
    EXPECT_STREQ(spec.PathText(), "C:\\keep");

    struct Name { const char *path, *full, *base, *extension; };
    // The extension is taken only after the last dot of the last name, so "d.x" in a folder name
    // does not count, and ".profile" has an empty base.
    static const Name kNames[] = {
        {"C:\\d\\archive.tar.gz", "archive.tar.gz", "archive.tar", "gz"},
        {"C:\\d\\readme", "readme", "readme", ""},
        {"C:\\d.x\\readme", "readme", "readme", ""},
        {"C:\\d\\.profile", ".profile", "", "profile"},
        {"C:\\d\\a.", "a.", "a", ""},
    };
    for (const Name &c : kNames) {
        SCOPED_TRACE(c.path);
        PWString full, base, extension;
        Spec(c.path).GetName(&full, true);
        Spec(c.path).GetName(&base, false);
        Spec(c.path).GetExtension(&extension);
        EXPECT_STREQ(full.Text(), c.full);
        EXPECT_STREQ(base.Text(), c.base);
        EXPECT_STREQ(extension.Text(), c.extension);
    }

    spec = Spec("C:\\d\\photo.jpg");
    // true keeps the old extension, and false drops it.
    spec.ReplaceName("other", true);
    EXPECT_STREQ(spec.PathText(), "C:\\d\\other.jpg");
    spec.ReplaceName("plain", false);
    EXPECT_STREQ(spec.PathText(), "C:\\d\\plain");
    // SetExtension adds an extension when there is none and replaces one when there is.
    spec.SetExtension("png");
    EXPECT_STREQ(spec.PathText(), "C:\\d\\plain.png");
    spec.SetExtension("gif");
    EXPECT_STREQ(spec.PathText(), "C:\\d\\plain.gif");
}

TEST(FileSpecText, WidePath)
{
    uint16_t wide[16];
    EXPECT_EQ(Spec("C:\\ab").ToWidePath(wide, 8), 0);  // 4 + 5 units need a capacity of 11
    // A refused write still leaves an empty string in the buffer.
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(Spec("C:\\ab").ToWidePath(wide, 10), 0);
    // The count returned leaves out the terminator.
    EXPECT_EQ(Spec("C:\\ab").ToWidePath(wide, 11), 9);
    EXPECT_EQ(std::u16string((const char16_t *)wide), u"\\\\?\\C:\\ab");
    // Forward slashes become backslashes, which makes 10 units.
    EXPECT_EQ(Spec("C:/a/b").ToWidePath(wide, 16), 10);
    EXPECT_EQ(std::u16string((const char16_t *)wide), u"\\\\?\\C:\\a\\b");

    struct Case { const char *path; const char16_t *wide; };
    static const Case kCases[] = {
        {"\\\\srv\\s\\x", u"\\\\srv\\s\\x"},         // a share takes no prefix
        {"sub\\x", u"sub\\x"},                      // nor does a relative path
        {"http://h/x", u"http://h/x"},
        {"C:\\\xC3\xA9", u"\\\\?\\C:\\\u00E9"},
        {"C:\\e\xCC\x81", u"\\\\?\\C:\\\u00E9"},    // a letter and its accent are composed
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.path);
        const int n = Spec(c.path).ToWidePath(wide, 16);
        EXPECT_EQ(std::u16string((const char16_t *)wide), c.wide);
        EXPECT_EQ(n, (int)std::u16string(c.wide).size());
    }
    // Below a capacity of 6 the prefix is left out.
    EXPECT_EQ(Spec("C:\\").ToWidePath(wide, 5), 3);
    // An empty spec or a null buffer writes nothing and returns 0.
    EXPECT_EQ(PWFileSpec().ToWidePath(wide, 16), 0);
    EXPECT_EQ(Spec("C:\\").ToWidePath(nullptr, 16), 0);

    PWFileSpec spec;
    // The prefix and the trailing separator are dropped, and é comes back as its two UTF-8 bytes.
    spec.SetFromWide((const uint16_t *)u"\\\\?\\C:\\x\\\u00E9\\");
    EXPECT_STREQ(spec.PathText(), "C:\\x\\\xC3\xA9");
    std::u16string longPath(2100, u'a');
    // A wide path of 2100 units is not taken, and the spec is left empty.
    spec.SetFromWide((const uint16_t *)longPath.c_str());
    EXPECT_TRUE(spec.IsEmpty());
}

TEST(FileSpecText, TextFunctions)
{
    // The result is the index of the colon before "//", here 4. Dots and digits may follow the
    // first letter, but a hyphen may not.
    EXPECT_EQ(FindSchemeEnd("http://x", -1), 4);
    EXPECT_EQ(FindSchemeEnd("a.b2://x", -1), 4);
    EXPECT_EQ(FindSchemeEnd("://x", -1), 0);
    EXPECT_EQ(FindSchemeEnd("C:\\x", -1), 0);
    EXPECT_EQ(FindSchemeEnd("ht-tp://x", -1), 0);
    // A single slash after the colon is not a scheme.
    EXPECT_EQ(FindSchemeEnd("http:/", -1), 0);
    EXPECT_EQ(FindSchemeEnd(PWString("smb://a")), 3);

    // The scheme is lowercased and cut to four letters: "https" gives 'http'. A path with no
    // scheme gives 0.
    EXPECT_EQ(SchemeCode("FILE://x", -1), 'file');
    EXPECT_EQ(SchemeCode("ftp://x", -1), (uint32_t)'ftp');
    EXPECT_EQ(SchemeCode("https://x", -1), 'http');
    EXPECT_EQ(SchemeCode("/x", -1), 0u);

    // Only the last name is searched, so the dot in "dir.b" is ignored.
    EXPECT_EQ(ExtensionCode("dir.b/file", '/'), 0u);
    EXPECT_EQ(ExtensionCode("x.TIFF", '/'), 'tiff');
    EXPECT_EQ(ExtensionCode("Photo.JPG", '\\'), (uint32_t)'jpg');
    EXPECT_EQ(ExtensionCode("a.b\\c.Mp3", '\\'), (uint32_t)'mp3');
    EXPECT_EQ(ExtensionCode("readme", '/'), 0u);

    const char *text = "d.x/name.tar.gz";
    EXPECT_STREQ(ExtensionStart(text, '/'), "gz");
    EXPECT_STREQ(ExtensionStart("d.x/name", '/'), "");
    // The length counts the dot: ".gz" is 3.
    EXPECT_EQ(ExtensionLength(text, -1, '/'), 3);
    EXPECT_EQ(ExtensionLength("d.x/name", -1, '/'), 0);

    PWString base, extension, same("a/b.c/file.txt");
    // Neither the base nor the extension keeps the dot.
    SplitExtension(same, '/', &base, &extension);
    EXPECT_STREQ(base.Text(), "a/b.c/file");
    EXPECT_STREQ(extension.Text(), "txt");
    SplitExtension(PWString("a.b/file"), '/', &base, &extension);
    EXPECT_STREQ(base.Text(), "a.b/file");
    EXPECT_STREQ(extension.Text(), "");
    // The base may be the input itself, and the extension output may be null.
    SplitExtension(same, '/', &same, nullptr);
    EXPECT_STREQ(same.Text(), "a/b.c/file");

    PWString name("pic");
    AppendExtensionCode(&name, 'jpeg');
    EXPECT_STREQ(name.Text(), "pic.jpeg");
    // A code that already starts with a dot gets no second one.
    AppendExtensionCode(&name, '.gz');
    EXPECT_STREQ(name.Text(), "pic.jpeg.gz");
    // A zero code appends nothing.
    AppendExtensionCode(&name, 0);
    EXPECT_STREQ(name.Text(), "pic.jpeg.gz");
}
