/*
 * Resolves the path from the volume's root with FindPath, then reads the whole item; any failure
 * leaves out empty.
 */
#include "framework/files/PWVolumeVisitor.h"

#include "framework/files/PWVolume.h"

PWVolumeVisitor::~PWVolumeVisitor() = default;

PWErrorCode PWVolumeFileReader::Visit(const char *path, int length, PWString *out, bool *done)
{
    // The visit ends whatever the outcome, even when out is null.
    if (done)
        *done = true;
    if (!out)
        return kPWErrParameter;
    int32_t id = 0;
    PWErrorCode err = fVolume->FindPath(kPWRootItem, path, length, '/', &id);
    if (err == kPWNoErr)
        err = fVolume->ReadAll(id, out);
    if (err != kPWNoErr)
        out->Clear();
    return err;
}
