// Trees for the archive writers' tests: items with any bytes as names, and
// the names no archive may hold, which every writer must refuse.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/files/PWMemoryVolume.h"

// One item: its parent's path ("" for the top), its own name (any bytes),
// and its contents (null for a folder).
struct TreeItem {
    std::string parent;
    std::string name;
    const char *contents;
};

struct TreeCase {
    std::vector<TreeItem> items;
    PWErrorCode tome, tar;  // what writing it gives
    uint32_t flags = kPWMemoryCaseSensitive;  // of the source volume
};

inline void BuildTree(PWVolume &v, const std::vector<TreeItem> &items)
{
    for (const TreeItem &item : items) {
        int32_t parent = kPWRootItem, id = 0;
        if (!item.parent.empty()) {
            ASSERT_EQ(v.FindPath(kPWRootItem, item.parent.c_str(), (int)item.parent.size(), '/', &parent), kPWNoErr);
        }
        ASSERT_EQ(v.Create(parent, item.name.data(), (int)item.name.size(), &id, item.contents ? 0 : kPWCreateFolder),
                  kPWNoErr);
        if (item.contents) {
            ASSERT_EQ(v.WriteAll(id, PWString(item.contents)), kPWNoErr);
        }
    }
}

// Every item below the root: path (folders ending in '/') -> contents; twin
// names each keep their own entry.
typedef std::multimap<std::string, std::string> Tree;
inline Tree TreeOf(PWVolume &v)
{
    std::pair<PWVolume *, Tree> walk(&v, {});
    EXPECT_EQ(PWWalkVolumeTree(
                  &v, kPWRootItem, false,
                  [](void *context, int32_t id, int32_t flags, const PWString &path) -> PWErrorCode {
                      auto *w = static_cast<std::pair<PWVolume *, Tree> *>(context);
                      PWString contents;
                      if (!(flags & kPWVolumeFolder))
                          w->first->ReadAll(id, &contents);
                      w->second.emplace(std::string(path.Text(), path.Length()),
                                        std::string(contents.Text(), contents.Length()));
                      return kPWNoErr;
                  },
                  &walk),
              kPWNoErr);
    return walk.second;
}

// Names that would be refused, renamed or split on reading, and names at
// the edge of the rule that read back as written. A tome's index is read by
// lines and skips the blanks before a path; a tar keeps both.
inline std::vector<TreeCase> NameCases()
{
    const PWErrorCode kIllegal = kPWErrIllegalName, kLong = kPWErrNameTooLong, kOK = kPWNoErr;
    const uint32_t kDup = kPWMemoryCaseSensitive | kPWMemoryDuplicateNames;
    static const std::string big(148, 'b');
    return {
        {{{"", "..", "x"}}, kIllegal, kIllegal},
        {{{"", ".", "x"}}, kIllegal, kIllegal},
        {{{"", "/etc", "x"}}, kIllegal, kIllegal},
        {{{"", "..\\x", "x"}}, kIllegal, kIllegal},
        {{{"", "c:x", "x"}}, kIllegal, kIllegal},
        {{{"", std::string("a\0b.txt", 7), "x"}}, kIllegal, kIllegal},
        {{{"", "", "x"}}, kIllegal, kIllegal},
        {{{"", "a/b", "x"}}, kIllegal, kIllegal},
        {{{"", "sub", nullptr}, {"sub", "..", "deep"}}, kIllegal, kIllegal},
        {{{"", std::string(70000, 'n'), "x"}}, kLong, kLong},
        {{{"", std::string(65535, 'f'), nullptr}}, kLong, kLong},  // with its '/'
        {{{"", "a\rb", "x"}}, kIllegal, kOK},
        {{{"", "a\nb", "x"}}, kIllegal, kOK},
        {{{"", "x\n0\n0\n0\n0\n0\n0\n0\n\nevil.txt", "x"}}, kIllegal, kOK},
        {{{"", " lead.txt", "x"}}, kIllegal, kOK},
        {{{"", "\tlead.txt", "x"}}, kIllegal, kOK},
        {{{"", "ok.txt", "fine"}, {"", "sub", nullptr}, {"sub", "\n", "late"}}, kIllegal, kOK},
        {{{"", "tab\tinside", "t"}, {"", "trailing blank ", "t"}, {"", "a", nullptr}, {"a", " inner lead", "i"}},
         kOK, kOK},
        {{{"", "...", "dots"}, {"", ".hidden", "h"}, {"", "a..b", "ab"}, {"", "del\x7f", "d"}}, kOK, kOK},
        {{{"", "\xc3\xbcml\xc3\xa4ut.txt", "u"}, {"", std::string(300, 'w'), "w"}}, kOK, kOK},
        {{{"", "README.txt", "r"}, {"", "sub", nullptr}, {"sub", "readme.txt", "s"}}, kOK, kOK},
        {{{"", std::string(65534, 'f'), nullptr}}, kOK, kOK},
        {{{"", std::string(65535, 'g'), "longest"}}, kOK, kOK},
        // Names that differ only in letter case: a tome's reader folds them
        // together; a tar keeps both, as a volume that tells them apart
        // imports them.
        {{{"", "README.txt", "upper"}, {"", "Readme.txt", "mixed"}}, kPWErrAlreadyExists, kOK},
        {{{"", "same", "file"}, {"", "SAME", nullptr}, {"SAME", "x", "in"}}, kPWErrAlreadyExists, kOK},
        {{{"", "SAME", nullptr}, {"", "same", "file"}}, kPWErrAlreadyExists, kOK},
        {{{"", "d", nullptr}, {"", "D", nullptr}, {"d", "x", "1"}, {"D", "y", "2"}}, kPWErrAlreadyExists, kOK},
        {{{"", "d", nullptr}, {"d", "Name", "1"}, {"d", "nAME", "2"}}, kPWErrAlreadyExists, kOK},
        // A volume that allows duplicate names: twins its own lookup cannot
        // tell apart come back as one item, so neither writer takes them.
        {{{"", "twin.txt", big.c_str()}, {"", "twin.txt", "second"}}, kPWErrAlreadyExists, kPWErrAlreadyExists, kDup},
        {{{"", "d", "file"}, {"", "d", nullptr}}, kPWErrAlreadyExists, kPWErrAlreadyExists, kDup},
        {{{"", "d", nullptr}, {"", "d", nullptr}}, kPWErrAlreadyExists, kPWErrAlreadyExists, kDup},
        {{{"", "sub", nullptr}, {"sub", "x", "1"}, {"sub", "ok", "2"}, {"sub", "x", "3"}},
         kPWErrAlreadyExists, kPWErrAlreadyExists, kDup},
        {{{"", "Twin.txt", "a"}, {"", "twin.txt", "b"}}, kPWErrAlreadyExists, kPWErrAlreadyExists,
         kPWMemoryDuplicateNames},
        {{{"", "a", "1"}, {"", "A", "2"}, {"", "b", nullptr}, {"b", "a", "3"}}, kPWErrAlreadyExists, kOK, kDup},
        {{{"", "a", "1"}, {"", "b", nullptr}, {"b", "a", "3"}}, kOK, kOK, kPWMemoryDuplicateNames},
    };
}
