// The directory's record of browse events: adds, removals (also of services
// never seen), names differing only in case, and resolve results, against a
// model of the sorted name list and of what must be announced.
#include <string.h>

#include <algorithm>
#include <map>
#include <string>

#include "framework/net/PWServiceTable.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The framework orders text by signed bytes: bytes from 0x80 sort first.
struct SignedOrder {
    bool operator()(const std::string &a, const std::string &b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return (signed char)x < (signed char)y; });
    }
};

struct Service {
    std::string name;
    bool resolved;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    PWServiceTable table;
    const bool resolveFirst = (input.Byte() & 1) != 0;
    table.SetResolveBeforeListing(resolveFirst);
    std::map<std::string, Service> services;    // by folded name
    std::map<std::string, std::string, SignedOrder> listed;  // folded -> listed spelling
    PWHostRecord host = {};
    memcpy(host.fBytes, "4444h", 5);
    for (int step = 0; step < 64 && size; ++step) {
        const uint8_t op = input.Byte();
        FuzzText text = input.Text(0xFF);
        const std::string name = text.CText();  // the NUL-terminated form is what callers pass
        const std::string key = FuzzFoldCase(name);
        const bool more = (op & 4) != 0;
        switch (op & 3) {
        case 0: {
            const PWServiceFoundAction action = table.Found(name.c_str(), "local.", true, more);
            services[key] = {name, false};
            if (!resolveFirst)
                listed.emplace(key, name);  // a case-only twin keeps the first spelling
            FUZZ_CHECK(action == (resolveFirst ? kPWServiceFoundResolve
                                               : more ? kPWServiceFoundQuiet : kPWServiceFoundAnnounce));
            break;
        }
        case 1: {
            const PWServiceFoundAction action = table.Found(name.c_str(), "local.", false, more);
            services.erase(key);
            listed.erase(key);
            FUZZ_CHECK(action == (more ? kPWServiceFoundQuiet : kPWServiceFoundAnnounce));
            break;
        }
        default: {
            const bool good = (op & 3) == 2;
            bool known = false;
            const bool newly = table.TakeResolveResult(name.c_str(), good ? 0 : kPWErrFailed, host, 7, &known);
            auto it = services.find(key);
            FUZZ_CHECK(known == (it != services.end()));
            bool expectNew = false;
            if (it != services.end()) {
                it->second.resolved = good;
                if (good && !listed.count(key)) {
                    listed[key] = it->second.name;
                    expectNew = true;
                }
            }
            FUZZ_CHECK(newly == expectNew);
            break;
        }
        }
        FUZZ_CHECK(table.CountNames() == (int32_t)listed.size());
        int32_t position = 1;
        for (const auto &entry : listed) {
            PWString got;
            FUZZ_CHECK(table.GetName(position++, &got));
            FUZZ_CHECK(entry.second == got.Text());
        }
        PWString none;
        FUZZ_CHECK(!table.GetName(position, &none) && none.IsEmpty());
        for (const auto &entry : services) {
            FUZZ_CHECK(table.GetDomain(entry.second.name.c_str(), nullptr));
            FUZZ_CHECK(table.GetResolved(entry.second.name.c_str(), nullptr, nullptr, nullptr) ==
                       entry.second.resolved);
        }
    }
    return 0;
}
