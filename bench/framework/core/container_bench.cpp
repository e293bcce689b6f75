// Times PWHashTable against std::unordered_map, a sorted PWStringList
// against a sorted std::vector with binary search, on the same keys, and
// appending through PWPtrArray::At against std::vector::push_back, in
// milliseconds per pass.
//   container_bench [table keys [list keys [repeats [appends]]]]
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/core/PWHashTable.h"
#include "bench/bench_support.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWStringList.h"

namespace {

// Fixed starting seed shared by every caller of NextRandom: each run draws the same values, but
// BenchList's names follow on from what BenchTable drew, so the call order in main decides every
// key.
uint32_t gSeed = 12345;
uint32_t NextRandom()
{
    // A linear congruential step modulo 2^32; the shift drops the low 8 bits, which cycle quickly
    // in such a generator, leaving results from 0 to 16777215.
    gSeed = gSeed * 1103515245u + 12345u;
    return gSeed >> 8;
}

// The row's check is that both containers produced the same count or the same sum.
void Report(const char *name, double ours, double reference, long ourResult, long referenceResult)
{
    BenchRow(name, ours, reference, ourResult == referenceResult);
}

// Names like the ones the tables hold: file and resource names.
std::vector<std::string> MakeNames(int n)
{
    std::vector<std::string> names;
    names.reserve(n);
    char text[48];
    for (int i = 0; i < n; ++i) {
        // The trailing index keeps every name distinct even when the random part repeats; the
        // longest possible name is 35 characters, within the 48-byte buffer.
        snprintf(text, sizeof text, "Resources/item_%u_%d.png", NextRandom() % 100000, i);
        names.push_back(text);
    }
    return names;
}

void BenchTable(int n, int repeats)
{
    std::vector<uint32_t> keys(n);
    for (uint32_t &k : keys)
        k = NextRandom() * 2654435761u;
    const std::vector<std::string> names = MakeNames(n);

    // Integer keys.
    long ours = 0, reference = 0;
    double a = BestMilliseconds(repeats, [&] {
        // Built inside the pass so construction and destruction are timed, as they are for the
        // map.
        PWHashTable table(true);
        // Values are i + 1 so no stored value is null, which lets a null from GetValue stand for a
        // miss in the lookup sums.
        for (int i = 0; i < n; ++i)
            table.Put(keys[i], nullptr, (void *)(intptr_t)(i + 1), 0);
        ours = table.Count();
    });
    double b = BestMilliseconds(repeats, [&] {
        std::unordered_map<uint32_t, void *> map;
        for (int i = 0; i < n; ++i)
            map[keys[i]] = (void *)(intptr_t)(i + 1);
        reference = (long)map.size();
    });
    Report("insert, integer keys vs unordered_map", a, b, ours, reference);

    PWHashTable table(true);
    std::unordered_map<uint32_t, void *> map;
    // Filled once outside the timing so the lookup passes measure only lookups.
    for (int i = 0; i < n; ++i) {
        table.Put(keys[i], nullptr, (void *)(intptr_t)(i + 1), 0);
        map[keys[i]] = (void *)(intptr_t)(i + 1);
    }

    a = BestMilliseconds(repeats, [&] {
        ours = 0;
        // Each step adds the value stored for keys[i] plus 1 when keys[i] ^ 1, the key with its
        // low bit flipped, is also present; with keys[i] = 10 holding 3 and 11 absent, it adds 3.
        for (int i = 0; i < n; ++i)
            ours += (long)(intptr_t)table.GetValue(keys[i]) + (table.GetValue(keys[i] ^ 1) != nullptr);
    });
    b = BestMilliseconds(repeats, [&] {
        reference = 0;
        for (int i = 0; i < n; ++i) {
            auto hit = map.find(keys[i]);
            reference += (long)(intptr_t)(hit == map.end() ? nullptr : hit->second) + (map.count(keys[i] ^ 1) != 0);
        }
    });
    Report("lookup, integer keys vs unordered_map", a, b, ours, reference);

    // Text keys: the table makes its own key strings, as the map does.
    a = BestMilliseconds(repeats, [&] {
        // A fresh table per pass, as each map pass also starts empty.
        PWHashTable names1(true);
        for (int i = 0; i < n; ++i)
            names1.PutByName(names[i].data(), (int)names[i].size(), nullptr, (void *)(intptr_t)(i + 1), false);
        ours = names1.Count();
    });
    b = BestMilliseconds(repeats, [&] {
        std::unordered_map<std::string, void *> names2;
        for (int i = 0; i < n; ++i)
            names2[names[i]] = (void *)(intptr_t)(i + 1);
        reference = (long)names2.size();
    });
    Report("insert, text keys vs unordered_map", a, b, ours, reference);

    PWHashTable byName(true);
    std::unordered_map<std::string, void *> mapByName;
    for (int i = 0; i < n; ++i) {
        byName.PutByName(names[i].data(), (int)names[i].size(), nullptr, (void *)(intptr_t)(i + 1), false);
        mapByName[names[i]] = (void *)(intptr_t)(i + 1);
    }
    a = BestMilliseconds(repeats, [&] {
        ours = 0;
        for (int i = 0; i < n; ++i) {
            // Reset for every name so a miss adds 0 rather than the previous hit's value.
            void *value = nullptr;
            byName.GetByName(names[i].data(), (int)names[i].size(), nullptr, &value);
            ours += (long)(intptr_t)value;
        }
    });
    b = BestMilliseconds(repeats, [&] {
        reference = 0;
        for (int i = 0; i < n; ++i) {
            auto hit = mapByName.find(names[i]);
            reference += (long)(intptr_t)(hit == mapByName.end() ? nullptr : hit->second);
        }
    });
    Report("lookup, text keys vs unordered_map", a, b, ours, reference);

    // Into emptied containers that keep their buckets: the entries' own cost,
    // without the first touch of fresh bucket memory.
    a = BestMilliseconds(repeats, [&] {
        table.RemoveAll();
        for (int i = 0; i < n; ++i)
            table.Put(keys[i], nullptr, (void *)(intptr_t)(i + 1), 0);
        ours = table.Count();
    });
    b = BestMilliseconds(repeats, [&] {
        map.clear();
        for (int i = 0; i < n; ++i)
            map[keys[i]] = (void *)(intptr_t)(i + 1);
        reference = (long)map.size();
    });
    Report("insert, integer keys, emptied, vs unordered_map", a, b, ours, reference);
    a = BestMilliseconds(repeats, [&] {
        byName.RemoveAll();
        for (int i = 0; i < n; ++i)
            byName.PutByName(names[i].data(), (int)names[i].size(), nullptr, (void *)(intptr_t)(i + 1), false);
        ours = byName.Count();
    });
    b = BestMilliseconds(repeats, [&] {
        mapByName.clear();
        for (int i = 0; i < n; ++i)
            mapByName[names[i]] = (void *)(intptr_t)(i + 1);
        reference = (long)mapByName.size();
    });
    Report("insert, text keys, emptied, vs unordered_map", a, b, ours, reference);
}

void BenchList(int n, int repeats)
{
    const std::vector<std::string> names = MakeNames(n);
    // A quarter as many names with "~" appended: every real name ends in ".png", so none of these
    // can be found; when n is below 4 there are none.
    std::vector<std::string> misses = MakeNames(n / 4);
    for (std::string &s : misses)
        s += "~";

    // Both keep pointers/strings sorted and shift on every insertion.
    long ours = 0, reference = 0;
    double a = BestMilliseconds(repeats, [&] {
        // kPWListSorted keeps the list in order, as lower_bound keeps the vector in order.
        PWStringList list(kPWListSorted);
        for (const std::string &s : names)
            list.Add(s.data(), (int)s.size());
        ours = list.Count();
    });
    double b = BestMilliseconds(repeats, [&] {
        std::vector<std::string> sorted;
        for (const std::string &s : names)
            sorted.insert(std::lower_bound(sorted.begin(), sorted.end(), s), s);
        reference = (long)sorted.size();
    });
    Report("sorted insert vs vector + lower_bound", a, b, ours, reference);

    PWStringList list(kPWListSorted);
    std::vector<std::string> sorted;
    for (const std::string &s : names) {
        list.Add(s.data(), (int)s.size());
        sorted.push_back(s);
    }
    // Filled unsorted and sorted once, giving the same order that sorted insertion would at less
    // cost.
    std::sort(sorted.begin(), sorted.end());
    a = BestMilliseconds(repeats, [&] {
        // All names are present and distinct and no miss can match, so the reference sum is
        // exactly n; the list's sum agrees only if Find reports every name and no miss.
        ours = 0;
        for (const std::string &s : names)
            ours += list.Find(s.data(), (int)s.size(), true) != 0;
        for (const std::string &s : misses)
            ours += list.Find(s.data(), (int)s.size(), true) != 0;
    });
    b = BestMilliseconds(repeats, [&] {
        reference = 0;
        for (const std::string &s : names)
            reference += std::binary_search(sorted.begin(), sorted.end(), s);
        for (const std::string &s : misses)
            reference += std::binary_search(sorted.begin(), sorted.end(), s);
    });
    Report("sorted lookup vs vector + binary_search", a, b, ours, reference);
}

void BenchAppend(int n, int repeats)
{
    long ours = 0, reference = 0;
    const double a = BestMilliseconds(repeats, [&] {
        // Slots are written through At from index 0 upward, so the array has to grow on each new
        // index.
        PWPtrArray array;
        for (int i = 0; i < n; ++i)
            *array.At(i) = (void *)(intptr_t)(i + 1);
        // The reference is back() plus size, n + n; the row passes only when Get(n) returns the
        // value n written through At(n - 1) and Count is n, giving 4 + 4 = 8 for n = 4.
        ours = (long)(intptr_t)array.Get(n) + array.Count();
    });
    const double b = BestMilliseconds(repeats, [&] {
        std::vector<void *> vector;
        for (int i = 0; i < n; ++i)
            vector.push_back((void *)(intptr_t)(i + 1));
        reference = (long)(intptr_t)vector.back() + (long)vector.size();
    });
    char name[96];
    // With the default 2097152 appends the name reads "append 2048k".
    snprintf(name, sizeof name, "append %dk through At vs vector push_back", n / 1024);
    Report(name, a, b, ours, reference);
}

}  // namespace

int main(int argc, char **argv)
{
    // Arguments are positional, so a later one can only be given after all the earlier ones; a
    // non-numeric argument gives 0 from atoi.
    const int tableKeys = argc > 1 ? atoi(argv[1]) : 200000;
    const int listKeys = argc > 2 ? atoi(argv[2]) : 20000;
    const int repeats = argc > 3 ? atoi(argv[3]) : 5;
    const int appends = argc > 4 ? atoi(argv[4]) : 2097152;
    printf("%d table keys, %d list keys, best of %d\n", tableKeys, listKeys, repeats);
    BenchTable(tableKeys, repeats);
    BenchList(listKeys, repeats);
    BenchAppend(appends, repeats);
    return BenchExitCode();
}
