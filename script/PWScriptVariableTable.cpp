/*
 * Looks up, creates, removes and assigns named script values held in a PWHashTable whose entries
 * are PWScriptVariable objects. FindOrCreate builds on Find, and the Set methods build on
 * FindOrCreate, so every write shares one lookup and creation path; SetFloat and SetInt take
 * NUL-terminated names.
 */
#include "script/PWScriptVariableTable.h"

#include <new>

PWScriptVariableTable::PWScriptVariableTable() : fTable(true) {}

PWScriptVariableTable::~PWScriptVariableTable() = default;

PWScriptValue *PWScriptVariableTable::Find(const char *name, int length) const
{
    void *found = nullptr;
    if (!name || !fTable.GetByName(name, length, nullptr, &found))
        return nullptr;
    // The entry's value is the variable itself, so the pointer returned points into that variable.
    return &static_cast<PWScriptVariable *>(found)->value;
}

PWScriptValue *PWScriptVariableTable::FindOrCreate(const char *name, int length, bool create)
{
    if (PWScriptValue *value = Find(name, length))
        return value;
    if (!create || !name)
        return nullptr;
    PWScriptVariable *variable = new (std::nothrow) PWScriptVariable(name, length);
    if (!variable)
        return nullptr;
    // The key is the variable's own name: it lives exactly as long as the entry.
    fTable.PutOwned(0, &variable->name, variable, 0);
    // The pointer comes from the table, so it is the same one later Find calls give for this name.
    return Find(name, length);
}

bool PWScriptVariableTable::Remove(const char *name, int length)
{
    // Checked first so that the result tells whether a variable existed; RemoveByName's own result
    // is not used.
    if (!Find(name, length))
        return false;
    fTable.RemoveByName(name, length);
    return true;
}

void PWScriptVariableTable::Clear() { fTable.RemoveAll(); }

PWScriptValue *PWScriptVariableTable::SetValue(const char *name, const PWScriptValue &value, int length)
{
    PWScriptValue *target = FindOrCreate(name, length, true);
    // Null when creation failed, and then nothing is assigned.
    if (target)
        target->Assign(value);
    return target;
}

PWScriptValue *PWScriptVariableTable::SetFloat(const char *name, double x)
{
    PWScriptValue *target = FindOrCreate(name, -1, true);
    if (target)
        target->SetFloatScalar(x);
    return target;
}

PWScriptValue *PWScriptVariableTable::SetInt(const char *name, int32_t n)
{
    PWScriptValue *target = FindOrCreate(name, -1, true);
    if (target)
        target->SetIntScalar(n);
    return target;
}
