/*
 * Builds one compiled block. StartFunction or StartGlobal sets its mangled name and empties its
 * code and relocations. Words are then appended, or rewritten in place by byte offset, and
 * relocations record the offsets to patch. A failed append or relocation sets incomplete, which
 * only the next Start clears.
 */
#include "script/PWScriptCode.h"

#include <new>

#include "script/PWScriptBuiltins.h"

namespace {

// Room made for a block's words at its start, so that a usual function's
// words go in without the string growing again and again.
const int kStartRoom = 96;

}  // namespace

void PWScriptCode::StartFunction(const char *name, const PWScriptPrototype &prototype)
{
    prototype.Mangle(name, &mangledName);
    code.Clear(kStartRoom);
    relocations.RemoveAll();
    incomplete = false;
}

void PWScriptCode::StartGlobal(const char *name, int type)
{
    mangledName = name;
    mangledName.AppendChar('@');
    // The type goes in as one character after '@', so "x" with type 'i' becomes "x@i", the same
    // form AddGlobalRelocation builds.
    mangledName.AppendChar((char)type);
    code.Clear(kStartRoom);
    relocations.RemoveAll();
    incomplete = false;
}

bool PWScriptCode::AddRelocation(const PWString &name, int32_t offset)
{
    PWScriptRelocation *relocation = new (std::nothrow) PWScriptRelocation(name, offset);
    // The array owns the relocation only once Add succeeds; otherwise it is deleted here.
    if (!relocation || !relocations.Add(relocation)) {
        delete relocation;
        incomplete = true;
        return false;
    }
    return true;
}

bool PWScriptCode::AddCallRelocation(const char *callee, const PWScriptPrototype &call, int32_t offset)
{
    PWString name;
    call.Mangle(callee, &name);
    return AddRelocation(name, offset);
}

bool PWScriptCode::AddGlobalRelocation(const char *name, int type, int32_t offset)
{
    PWString mangled(name);
    mangled.AppendChar('@');
    mangled.AppendChar((char)type);
    return AddRelocation(mangled, offset);
}

int32_t PWScriptCode::CountGlobalRelocations() const
{
    int32_t n = 0;
    // The array is indexed from 1.
    for (int32_t i = 1; i <= relocations.Count(); ++i) {
        const PWScriptRelocation *r = static_cast<const PWScriptRelocation *>(relocations.Get(i));
        if (!PWScriptIsFunctionName(r->name.Text(), r->name.Length()))
            ++n;
    }
    return n;
}

void PWScriptCode::AppendWord(uint32_t word)
{
    char bytes[4];
    PWScriptWriteWord(bytes, word);
    AppendBytes(bytes, 4);
}

void PWScriptCode::AppendBytes(const void *bytes, int32_t count)
{
    const int32_t before = code.Length();
    code.Append(static_cast<const char *>(bytes), count);
    // Append can fall short without saying so, so the length is checked afterwards; a count of
    // zero or less never marks the block.
    if (count > 0 && code.Length() != before + count)
        incomplete = true;
}

uint32_t PWScriptCode::WordAt(int32_t offset) const
{
    // A word needs four bytes: with a length of 8, offsets 0 to 4 are valid and 5 gives 0.
    if (offset < 0 || offset > code.Length() - 4)
        return 0;
    return PWScriptReadWord(code.Text() + offset);
}

void PWScriptCode::SetWordAt(int32_t offset, uint32_t word)
{
    if (offset < 0 || offset > code.Length() - 4)
        return;
    // When no writable text comes back, the write is skipped and incomplete stays unchanged.
    char *text = code.GetWritableText();
    if (text)
        PWScriptWriteWord(text + offset, word);
}
