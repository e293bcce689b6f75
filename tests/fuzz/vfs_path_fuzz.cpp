// Portable path text: Set gives a normal form that Set keeps as it is; the
// parent and the name put back together give the path; the archive part is
// a prefix that ends in ".pwtome" at a component boundary, and the part for
// reading never reaches past the part for listing.
#include <string.h>

#include <initializer_list>

#include "framework/core/PWTextHelpers.h"
#include "framework/files/PWPath.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzText input(data, size);
    PWPath path;
    FUZZ_CHECK(path.Set(input.Data(), input.Length()) == 0);
    const PWString &text = path.Text();
    FUZZ_CHECK(PWFindText("/./", 3, 0, true, text.Text(), text.Length(), false) == 0);
    FUZZ_CHECK(text.Length() <= 1 || text.LastChar() != '/');
    PWPath again;
    again.Set(text.Text(), text.Length());
    FUZZ_CHECK(again.Text().Equals(text.Text(), text.Length()));

    PWPath parent;
    parent.SetToParent(path);
    PWString name;
    path.GetName(&name, false);
    if (parent.IsEmpty()) {
        FUZZ_CHECK(name.IsEmpty());
    } else {
        PWString joined(parent.Text());
        joined.AppendChar('/');
        joined.Append(name);
        FUZZ_CHECK(joined.Equals(text.Text(), text.Length()));
    }

    const int reading = PWFindArchivePart(text.Text(), text.Length(), true);
    const int listing = PWFindArchivePart(text.Text(), text.Length(), false);
    FUZZ_CHECK(reading <= listing && listing <= text.Length());
    for (int part : {reading, listing}) {
        if (part == 0)
            continue;
        FUZZ_CHECK(PWTextEndsWith(".pwtome", false, text.Text(), part));
        FUZZ_CHECK(part == text.Length() || text[part] == '/');
    }
    return 0;
}
