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
    PWErrorCode expected;  // what writing it gives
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

// Every item below the root: path (folders ending in '/') -> contents.
inline std::map<std::string, std::string> TreeOf(PWVolume &v)
{
    std::pair<PWVolume *, std::map<std::string, std::string>> walk(&v, {});
    EXPECT_EQ(PWWalkVolumeTree(
                  &v, kPWRootItem, false,
                  [](void *context, int32_t id, int32_t flags, const PWString &path) -> PWErrorCode {
                      auto *w = static_cast<std::pair<PWVolume *, std::map<std::string, std::string>> *>(context);
                      PWString contents;
                      if (!(flags & kPWVolumeFolder))
                          w->first->ReadAll(id, &contents);
                      w->second[std::string(path.Text(), path.Length())] = std::string(contents.Text(), contents.Length());
                      return kPWNoErr;
                  },
                  &walk),
              kPWNoErr);
    return walk.second;
}

// Names that would be refused, renamed or split on reading, and names at
// the edge of the rule that read back as written.
inline std::vector<TreeCase> NameCases()
{
    return {
        {{{"", "..", "x"}}, kPWErrIllegalName},
        {{{"", ".", "x"}}, kPWErrIllegalName},
        {{{"", "/etc", "x"}}, kPWErrIllegalName},
        {{{"", "..\\x", "x"}}, kPWErrIllegalName},
        {{{"", "c:x", "x"}}, kPWErrIllegalName},
        {{{"", std::string("a\0b.txt", 7), "x"}}, kPWErrIllegalName},
        {{{"", "a\rb", "x"}}, kPWErrIllegalName},
        {{{"", "a\nb", "x"}}, kPWErrIllegalName},
        {{{"", "tab\there", "x"}}, kPWErrIllegalName},
        {{{"", "", "x"}}, kPWErrIllegalName},
        {{{"", "x\n0\n0\n0\n0\n0\n0\n0\n\nevil.txt", "x"}}, kPWErrIllegalName},
        {{{"", "a/b", "x"}}, kPWErrIllegalName},
        {{{"", " lead.txt", "x"}}, kPWErrIllegalName},
        {{{"", "sub", nullptr}, {"sub", "..", "deep"}}, kPWErrIllegalName},
        {{{"", "ok.txt", "fine"}, {"", "sub", nullptr}, {"sub", "\n", "late"}}, kPWErrIllegalName},
        {{{"", std::string(70000, 'n'), "x"}}, kPWErrNameTooLong},
        {{{"", std::string(65535, 'f'), nullptr}}, kPWErrNameTooLong},  // with its '/'
        {{{"", "trailing blank ", "t"}, {"", "a", nullptr}, {"a", " inner lead", "i"}}, kPWNoErr},
        {{{"", "...", "dots"}, {"", ".hidden", "h"}, {"", "a..b", "ab"}, {"", "del\x7f", "d"}}, kPWNoErr},
        {{{"", "\xc3\xbcml\xc3\xa4ut.txt", "u"}, {"", std::string(300, 'w'), "w"}}, kPWNoErr},
        {{{"", "README.txt", "r"}, {"", "sub", nullptr}, {"sub", "readme.txt", "s"}}, kPWNoErr},
        {{{"", std::string(65534, 'f'), nullptr}}, kPWNoErr},
        {{{"", std::string(65535, 'g'), "longest"}}, kPWNoErr},
    };
}
