// Prototype text: whatever parses must mangle into text that parses into
// the same prototype and name, and print without fault; the overload table
// must take it and find it again.
#include "script/PWScriptBuiltins.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzText text(data, size);
    PWScriptPrototype prototype;
    PWString name;
    if (prototype.Parse(text.Data(), text.Length(), &name) != 0)
        return 0;
    // Names reach Mangle as NUL-terminated text.
    if (memchr(name.Text(), 0, (size_t)name.Length()))
        return 0;
    PWString mangled;
    prototype.Mangle(name.Text(), &mangled);
    PWScriptPrototype again;
    PWString name2;
    FUZZ_CHECK(again.Parse(mangled.Text(), mangled.Length(), &name2) == 0);
    FUZZ_CHECK(name2.Length() == name.Length() && memcmp(name2.Text(), name.Text(), (size_t)name.Length()) == 0);
    FUZZ_CHECK(PWScriptPrototype::Compare(prototype, again) == 7);
    PWString printed;
    prototype.Print(name.Text(), &printed, false);
    PWScriptOverloadTable table;
    if (!memchr(name.Text(), '/', (size_t)name.Length())) {
        FUZZ_CHECK(table.Add(name, prototype) == 0);
        const PWScriptPrototype *match = nullptr;
        FUZZ_CHECK(table.Find(name, prototype, &match) == 0 && match);
        FUZZ_CHECK(PWScriptPrototype::Compare(*match, prototype) == 7);
    }
    return 0;
}
