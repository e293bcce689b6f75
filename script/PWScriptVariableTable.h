// Named script values: a variable is a value with its name, and the table
// maps names to variables. The table owns the variables; each entry's key is
// the variable's own name string.
#pragma once

#include <stdint.h>

#include "framework/core/PWHashTable.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"
#include "framework/core/PWTextHelpers.h"
#include "script/PWScriptValue.h"

class PWScriptVariable : public PWObject {
public:
    PWScriptVariable(const char *text, int length) : name(text, PWTextLength(text, length)) {}

    PWScriptValue value;
    PWString name;
};

// Names are text plus length; a negative length means NUL-terminated.
class PWScriptVariableTable : public PWObject {
public:
    PWScriptVariableTable();
    ~PWScriptVariableTable() override;

    PWScriptValue *Find(const char *name, int length = -1) const;
    PWScriptValue *Find(const PWString &name) const { return Find(name.Text(), name.Length()); }
    // Null when absent and create is clear, or when memory runs out.
    PWScriptValue *FindOrCreate(const char *name, int length, bool create);
    bool Exists(const char *name, int length = -1) const { return Find(name, length) != nullptr; }
    // True when a variable was removed (and deleted).
    bool Remove(const char *name, int length = -1);
    void Clear();
    int32_t Count() const { return fTable.Count(); }
    // Appends every variable (PWScriptVariable *), in no particular order.
    void GetVariables(PWPtrArray *variables) const { fTable.GetValues(variables); }

    PWScriptValue *SetValue(const char *name, const PWScriptValue &value, int length = -1);
    PWScriptValue *SetValue(const PWString &name, const PWScriptValue &value)
    {
        return SetValue(name.Text(), value, name.Length());
    }
    PWScriptValue *SetFloat(const char *name, double x);
    PWScriptValue *SetInt(const char *name, int32_t n);

private:
    PWHashTable fTable;
};
