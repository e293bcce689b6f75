// Modules collect compiled blocks under their mangled names; the linker
// joins everything reachable from main into one flat program.
#pragma once

#include <stdint.h>

#include "framework/core/PWHashTable.h"
#include "framework/core/PWString.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptCode.h"

class PWScriptMessageList;

class PWScriptModule {
public:
    PWScriptModule();
    PWScriptModule(const PWScriptModule &) = delete;
    PWScriptModule &operator=(const PWScriptModule &) = delete;
    virtual ~PWScriptModule();

    // A compile message code: 0; 2 when the name does not parse; an overload
    // conflict (such as 32) as the table reports it; 28 when the name is
    // already a symbol. On failure an owned code is deleted.
    virtual int32_t AddSymbol(PWScriptCode *code, bool owned);
    PWScriptCode *FindSymbol(const char *mangled, int length = -1) const;
    PWScriptCode *FindSymbol(const PWString &mangled) const { return FindSymbol(mangled.Text(), mangled.Length()); }
    void RemoveSymbol(const char *mangled, int length = -1);
    void Clear();
    int32_t SymbolCount() const { return fSymbols.Count(); }
    // Every symbol's code in table order (not owned by the array).
    void GetSymbols(PWPtrArray *codes) const;

protected:
    PWScriptOverloadTable fOverloads;
    PWHashTable fSymbols;  // mangled name (the code's own string) -> PWScriptCode
};

class PWScriptLinker : public PWScriptModule {
public:
    // Lays out everything reachable from main@v(v) behind an entry stub.
    // Messages 28, 29, 30 (and 2, 32 from the overload table) at position -1;
    // on any error the output is empty. Answers the number of errors added.
    int32_t Link(PWString *output, PWScriptMessageList *messages);
};

extern const char kPWScriptEntryName[];        // "__entryPt@v(v)"
extern const char kPWScriptInitGlobalsName[];  // "__initGlobals@v(v)"
extern const char kPWScriptMainName[];         // "main@v(v)"
