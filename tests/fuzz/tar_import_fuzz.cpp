// Tar import of the whole input into a memory volume. Whatever the import
// made (all of it, or the entries before a refusal) must export, and that
// export must import again with success into the same tree: exporting the
// second tree gives the same bytes. Every item the import made has a name
// that is a plain path component.
#include <string.h>

#include "framework/core/PWPtrArray.h"
#include "framework/files/PWMemoryVolume.h"
#include "framework/files/PWTar.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzText input(data, size);
    PWMemoryVolume first(0);
    ImportTarText(&first, kPWRootItem, PWString(input.Data(), input.Length()));

    PWIntList all;
    FUZZ_CHECK(first.ListChildren(kPWRootItem, &all, &all, kPWListChildrenRecursive) == 0);
    for (int32_t i = 1; i <= all.Count(); ++i) {
        const PWString *name = first.GetNamePtr(all.Get(i));
        FUZZ_CHECK(name && PWIsSafeItemPath(name->Text(), name->Length()) && !memchr(name->Text(), '/', name->Length()));
    }

    PWString exported, again;
    FUZZ_CHECK(ExportTarText(&first, kPWRootItem, false, &exported) == 0);
    PWMemoryVolume second(0);
    FUZZ_CHECK(ImportTarText(&second, kPWRootItem, exported) == 0);
    FUZZ_CHECK(ExportTarText(&second, kPWRootItem, false, &again) == 0);
    FUZZ_CHECK(again.Length() == exported.Length());
    FUZZ_CHECK(memcmp(again.Text(), exported.Text(), (size_t)exported.Length()) == 0);
    return 0;
}
