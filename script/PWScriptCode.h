// Compiled code blocks: one per function or global initialiser, a string of
// 32-bit little-endian instruction words plus the relocations the linker
// patches (call targets and global numbers).
#pragma once

#include <stdint.h>

#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"
#include "script/PWScriptInstruction.h"

class PWScriptPrototype;

class PWScriptRelocation : public PWObject {
public:
    PWScriptRelocation(const PWString &target, int32_t at) : name(target), offset(at) {}

    PWString name;   // the mangled name referred to; ending in ')' names a function
    int32_t offset;  // byte offset of the word to patch within its block
};

class PWScriptCode : public PWObject {
public:
    PWScriptCode() = default;
    PWScriptCode(const PWScriptCode &) = delete;
    PWScriptCode &operator=(const PWScriptCode &) = delete;

    // A function's block: mangled "name@r(params)"; code and relocations cleared.
    void StartFunction(const char *name, const PWScriptPrototype &prototype);
    // A global's initialiser block: "name@t".
    void StartGlobal(const char *name, int type);
    // False when memory runs out.
    bool AddCallRelocation(const char *callee, const PWScriptPrototype &call, int32_t offset);
    bool AddGlobalRelocation(const char *name, int type, int32_t offset);
    bool AddRelocation(const PWString &name, int32_t offset);
    int32_t CountGlobalRelocations() const;

    void AppendWord(uint32_t word);
    void AppendBytes(const void *bytes, int32_t count);
    // The word at a byte offset (0 outside the code).
    uint32_t WordAt(int32_t offset) const;
    void SetWordAt(int32_t offset, uint32_t word);
    int32_t Length() const { return code.Length(); }

    PWOwningPtrArray relocations;  // of PWScriptRelocation
    PWString code;
    PWString mangledName;
    // A word, byte or relocation could not be added for want of memory since
    // the block was started: it is not the code it was meant to be.
    bool incomplete = false;
};
