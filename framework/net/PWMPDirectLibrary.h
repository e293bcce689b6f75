// The maker's message-pipe library, bound at run time: its two exports, the
// API table of interface version 5 and the table's first function.
#pragma once

#include <stdint.h>

#include "framework/files/PWLibrary.h"

constexpr int32_t kPWMPDirectVersion = 5;

// Only the first function is relied on; the rest of the table is the
// library's own.
struct PWMPDirectAPI {
    int32_t (*first)(int32_t argument);
};

typedef int32_t (*PWMPDirectGetProc)(int32_t version, PWMPDirectAPI **table);
typedef int32_t (*PWMPDirectReleaseProc)(PWMPDirectAPI *table);

class PWMPDirectLibrary : public PWLibrary {
public:
    PWMPDirectLibrary() : fAPI(nullptr), fGet(nullptr), fRelease(nullptr) {}
    ~PWMPDirectLibrary() override;

    // kPWErrAPINotFound without both exports; the library's own error, or
    // kPWErrInternal for a null table. Every failure leaves nothing loaded.
    PWErrorCode Load(const PWFileSpec &spec) override;
    // Hands the table back first.
    void Unload() override;
    // The table's first function on the argument; kPWErrSessionClosed when
    // nothing is loaded.
    int32_t CallAPI(int32_t argument);
    int32_t CallAPI(int32_t argument) const;

    const PWMPDirectAPI *API() const { return fAPI; }

private:
    void Release();

    PWMPDirectAPI *fAPI;
    PWMPDirectGetProc fGet;
    PWMPDirectReleaseProc fRelease;
};
