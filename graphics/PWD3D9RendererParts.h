// What the Direct3D 9 renderer's source files share. Private to them.
#pragma once

#include <d3d9.h>

#include "framework/core/PWObject.h"

namespace {

template <class T>
void ReleaseOne(T **object)
{
    if (*object)
        (*object)->Release();
    *object = nullptr;
}

// Owns one reference to a device object (a vertex declaration or a shader).
class DeviceObjectHolder : public PWObject {
public:
    explicit DeviceObjectHolder(IUnknown *object) : fObject(object) {}
    ~DeviceObjectHolder() override
    {
        if (fObject)
            fObject->Release();
    }
    IUnknown *fObject;
};

}  // namespace
