// Quorvane Standalone's host: one engine instance in one top-level window.
#pragma once

#include <windows.h>

#include "hosting/PWVisualHost.h"
#include "hosting/PWVisualLibrary.h"

// How the program introduces itself to the engine.
extern const char kStandaloneDescriptor[];
extern const char kStandaloneClassName[];  // "Pellucidworks Quorvane Standalone"

class StandaloneHost : public PWVisualHost {
public:
    StandaloneHost() : fWindow(nullptr) {}
    // Unloads the engine, then the base releases what is left.
    ~StandaloneHost() override;

    // Loads the engine, opens an instance and creates the window the engine
    // shows; false (after telling the user) when that cannot be done.
    bool Start();
    // Closes the instance, destroys the window and unregisters its class.
    void Stop();
    // The window was destroyed: its handle is no longer ours to use.
    void WindowDestroyed() { fWindow = nullptr; }

private:
    bool CreateHostWindow();

    HWND fWindow;
    PWVisualLibrary fLibrary;
};

LRESULT CALLBACK StandaloneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
