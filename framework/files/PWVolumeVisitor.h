// Volume visitors: small callback objects that act on the item at a
// '/'-separated path of a volume.
#pragma once

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"

class PWVolume;

class PWVolumeVisitor {
public:
    PWVolumeVisitor() = default;
    PWVolumeVisitor(const PWVolumeVisitor &) = delete;
    PWVolumeVisitor &operator=(const PWVolumeVisitor &) = delete;
    virtual ~PWVolumeVisitor();

    // length -1: NUL-terminated. *done tells the caller the visit is over.
    virtual PWErrorCode Visit(const char *path, int length, PWString *out, bool *done) = 0;
};

// Reads the whole item at the path (from the volume's root) into out, which
// is emptied on failure. The volume is not owned.
class PWVolumeFileReader : public PWVolumeVisitor {
public:
    explicit PWVolumeFileReader(PWVolume *volume) : fVolume(volume) {}

    PWErrorCode Visit(const char *path, int length, PWString *out, bool *done) override;

private:
    PWVolume *fVolume;
};
