// PWPath's text rules and the archive-part split; these need no file system.
#include <gtest/gtest.h>

#include <string>

#include "framework/files/PWPath.h"

namespace {

// Copies exactly Length() bytes, so the comparison never depends on a terminator or stops at an
// embedded NUL.
std::string Str(const PWString &s) { return std::string(s.Text(), s.Length()); }

TEST(PathText, SetNormalizes)
{
    // The cases show that the "file" scheme is dropped whatever its case, while other schemes
    // stay. "." components and a trailing slash go away, and text with a leading slash is still
    // joined under the base.
    struct Case {
        const char *text;
        const char *base;  // null: no base
        const char *expected;
    } cases[] = {
        {"file:///Volumes/C/x/./y/", nullptr, "/Volumes/C/x/y"},
        {"FILE:///Volumes/C/a", nullptr, "/Volumes/C/a"},
        {"x", nullptr, ""},
        {"", nullptr, ""},
        {"/", nullptr, "/"},
        {"/a/././b", nullptr, "/a/b"},
        {"http://host/a/./b/", nullptr, "http://host/a/b"},
        {"smb://host/share", nullptr, "smb://host/share"},
        {"b", "/Volumes/C/a", "/Volumes/C/a/b"},
        {"/b", "/Volumes/C/a", "/Volumes/C/a/b"},
        {"b", "/Volumes/C/a/", "/Volumes/C/a/b"},
        {"", "/Volumes/C/a", "/Volumes/C/a"},
        {"b", "", ""},
        {"b", "/", "/b"},
    };
    for (const Case &c : cases) {
        PWPath path;
        // Each case starts from stale text, so an expected "" proves that Set clears the path when
        // it takes nothing, rather than keeping the old value.
        path.Set("/stale");
        PWPath base;
        if (c.base)
            base.Set(c.base);
        // An empty base given as text stays empty: Set refuses relative text.
        EXPECT_EQ(path.Set(c.text, -1, c.base ? &base : nullptr), kPWNoErr);
        EXPECT_EQ(Str(path.Text()), c.expected) << c.text << " on " << (c.base ? c.base : "(none)");
    }
}

TEST(PathText, NameAndParent)
{
    // With true, GetName drops only the last extension: "x.tar.gz" gives "x.tar". A single
    // component under the root, such as "/a", gives an empty name and an empty parent.
    struct Case {
        const char *path;
        const char *name;
        const char *stem;
        const char *parent;
    } cases[] = {
        {"/Volumes/C/a.txt", "a.txt", "a", "/Volumes/C"},
        {"/a", "", "", ""},
        {"/", "", "", ""},
        {"/Volumes/C/t.pwtome/d/x.tar.gz", "x.tar.gz", "x.tar", "/Volumes/C/t.pwtome/d"},
        {"/Volumes/C/noext", "noext", "noext", "/Volumes/C"},
        {"http://host/p.png", "p.png", "p", "http://host"},
    };
    for (const Case &c : cases) {
        PWPath path;
        path.Set(c.path);
        PWString name;
        path.GetName(&name, false);
        EXPECT_EQ(Str(name), c.name) << c.path;
        path.GetName(&name, true);
        EXPECT_EQ(Str(name), c.stem) << c.path;
        PWPath parent;
        parent.SetToParent(path);
        EXPECT_EQ(Str(parent.Text()), c.parent) << c.path;
        // Passing the path as its own source must give the same parent as the separate copy made
        // just above.
        path.SetToParent(path);  // in place
        EXPECT_EQ(Str(path.Text()), c.parent) << c.path;
    }
}

TEST(PathText, LocalityAndExtension)
{
    // Only plain file paths and "mem" paths count as local. The "HTTPS" case shows that scheme
    // matching ignores case.
    struct Case {
        const char *path;
        bool local;
    } cases[] = {
        {"/Volumes/C/a.png", true},  {"smb://h/s/a", false}, {"ftp://h/a", false},
        {"http://h/a", false},       {"HTTPS://h/a", false}, {"mem://x", true},
    };
    for (const Case &c : cases) {
        PWPath path;
        path.Set(c.path);
        EXPECT_EQ(path.IsLocal(), c.local) << c.path;
    }
    PWPath png;
    png.Set("/Volumes/C/d.x/Pic.PNG");
    // "PNG" must give the same code as "png". The dot in the folder "d.x" must not count, which
    // the next case confirms by expecting 0 for a name without a dot.
    EXPECT_EQ(png.ExtensionCode(), ExtensionCode("a.png", '/'));
    png.Set("/Volumes/C/d.x/noext");
    EXPECT_EQ(png.ExtensionCode(), 0u);
}

TEST(PathText, ArchivePart)
{
    // In reading mode the part ends after the first ".pwtome" component, extended through any
    // ".pwtome" components that follow it directly. A last component is left out, since it is what
    // is being read. In listing mode the last component is kept. Matching ignores case, and
    // "pwtomes" and "pwtomex" do not match.
    struct Case {
        const char *path;
        bool reading;
        const char *part;
    } cases[] = {
        {"/Volumes/C/t.pwtome/x.txt", true, "/Volumes/C/t.pwtome"},
        {"/Volumes/C/t.PWTOME/x.txt", true, "/Volumes/C/t.PWTOME"},
        {"/Volumes/C/a.pwtome/b.pwtome/c/d.png", true, "/Volumes/C/a.pwtome/b.pwtome"},
        {"/Volumes/C/t.pwtome", true, ""},
        {"/Volumes/C/t.pwtome", false, "/Volumes/C/t.pwtome"},
        {"/Volumes/C/a.pwtome/b.pwtome", false, "/Volumes/C/a.pwtome/b.pwtome"},
        {"/Volumes/C/a.pwtome/b.pwtome", true, "/Volumes/C/a.pwtome"},
        {"/Volumes/C/t.pwtomes/x", true, ""},
        {"/Volumes/C/a.pwtome/x.pwtomex/b.pwtome/y", true, "/Volumes/C/a.pwtome"},
        {"/Volumes/C/plain/x", true, ""},
        {"", true, ""},
    };
    for (const Case &c : cases) {
        const int length = PWFindArchivePart(c.path, -1, c.reading);
        // A returned length of 0 gives "", which is the expected result whenever no archive part
        // is found.
        EXPECT_EQ(std::string(c.path, length), c.part) << c.path << (c.reading ? " reading" : " listing");
    }
}

}  // namespace
