// PWStringList: a list of owned strings in a chosen order (insertion order,
// unordered, or sorted with or without letter case), optionally refusing
// duplicates, with exact, case-insensitive and best-match lookup.
#pragma once

#include <stdint.h>

#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"

// List sort modes.
constexpr int32_t kPWListUnordered = 0;
constexpr int32_t kPWListOrdered = 1;       // insertion order
constexpr int32_t kPWListSorted = 2;        // byte order, upper case before lower case
constexpr int32_t kPWListSortedNoCase = 3;  // ignoring letter case

// Duplicate rules.
constexpr int32_t kPWListDuplicatesAllowed = 0;
constexpr int32_t kPWListNoDuplicatesNoCase = 1;  // a text equal to an item ignoring case is refused
constexpr int32_t kPWListNoExactDuplicates = 2;   // a text exactly equal to an item is refused

class PWStringListBase : public PWObject {
public:
    explicit PWStringListBase(int32_t sortMode);
    ~PWStringListBase() override;

    int32_t SortMode() const { return fSortMode; }

    // 1-based position of the first item equal to the text, or 0 (also for a
    // null text). This one scans from the front.
    virtual int32_t Find(const char *text, int length, bool caseSensitive) const;
    // Null outside 1..Count.
    virtual PWString *Get(int32_t position) const = 0;
    virtual int32_t Count() const = 0;

protected:
    int32_t fSortMode;
};

// Keeps the strings in an owning array ordered by the list's mode.
class PWStringListStore : public PWStringListBase {
public:
    explicit PWStringListStore(int32_t sortMode);
    ~PWStringListStore() override;

    int32_t Count() const override { return fStrings.Count(); }
    virtual void SetSortMode(int32_t mode);
    // Leaves the list in insertion order.
    virtual void Shuffle();
    virtual void RemoveAll();

protected:
    // Second item's text against the first's; case-sensitive exactly in mode 2.
    static int32_t CompareStrings(const void *first, const void *second, void *list);

    PWOwningPtrArray fStrings;
};

class PWStringList : public PWStringListStore {
public:
    explicit PWStringList(int32_t sortMode = kPWListOrdered, int32_t duplicateRule = kPWListDuplicatesAllowed);
    ~PWStringList() override;

    int32_t Find(const char *text, int length, bool caseSensitive) const override;
    PWString *Get(int32_t position) const override;
    // The string is deleted.
    virtual bool RemoveAt(int32_t position);
    // Removes the items first..last (clamped to the list) with one shift of
    // the rest. Their strings move to taken, in order, for the caller to
    // delete when it likes; without taken, or when taken cannot grow, they
    // are deleted here. Returns how many went.
    int32_t RemoveRange(int32_t first, int32_t last, PWOwningPtrArray *taken);

    // Each returns the new 1-based position, or 0 for a refused duplicate.
    int32_t Add(const PWString &string);  // the item shares the string's text
    int32_t Add(const char *text, int length);
    int32_t Add(const char *text) { return Add(text, -1); }
    // Adds the other's strings in order; returns how many were taken.
    int32_t AddAll(const PWStringListBase &other);

    // The item into the out string (emptied when absent); whether present.
    bool GetString(int32_t position, PWString *string) const;
    PWString *GetAt(int32_t index) const { return Get(index + 1); }

    int32_t DuplicateRule() const { return fDuplicateRule; }
    // A stricter rule drops the items it refuses, later ones first.
    void SetDuplicateRule(int32_t rule);

    // The item most similar to the text (PWSimilarity; the first of equals),
    // or 0 for a null text or an empty list.
    int32_t FindBest(const char *text, int length) const;

private:
    bool Refuses(const char *text, int length) const;
    int32_t Take(PWString *string);
    // The item at a 0-based index, without the range test.
    PWString *ItemAt(int32_t index) const { return static_cast<PWString *>(fStrings.Items()[index]); }
    // Number of items that sort below the text.
    int32_t LowerBound(const char *text, int length, bool caseSensitive) const;

    int32_t fDuplicateRule;
};
