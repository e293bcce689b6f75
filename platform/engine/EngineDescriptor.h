// The host descriptor handed to CreateInstance: blank-separated items
// Key=value or Key="value" (TARG="BAR" Name="K-Rim" ... HAud=1 nGUI=1).
// Unknown items are ignored; missing ones keep their defaults.
// Platform-neutral.
#pragma once

struct EngineDescriptor {
    char target[32] = "";   // TARG: the kind of host
    char name[64] = "";     // Name
    int fullScreenKind = 0; // FS
    bool keyboard = true;   // Kybd: the host forwards keys
    bool mouse = true;      // Mous: the host forwards clicks
    bool hostAudio = false; // HAud: the host answers 'GetS'
    bool noGUI = false;     // nGUI: no on-screen text beyond the track title

    // Reads at most kMaxLength bytes of text (null: all defaults).
    void Parse(const char *text);
    static const int kMaxLength = 1024;
};
