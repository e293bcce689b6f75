// The error numbers this engine answers with: the host's convention (0 for
// success, negative codes), kept here because the engine links nothing of the
// host's framework.
#pragma once

#include <stdint.h>

const int32_t kEngineErrInternal = -55010;
const int32_t kEngineErrParameter = -55011;
const int32_t kEngineErrUnimplemented = -55012;
const int32_t kEngineErrBadVersion = -55015;
const int32_t kEngineErrAllocationFailed = -55017;
const int32_t kEngineErrUnsupportedMode = -55029;
