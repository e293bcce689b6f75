/*
 * Looks up optional GL and WGL entry points by name on first use and caches them in global tables
 * indexed by EntryIndex. PW-prefixed wrappers call the looked-up function, or do nothing and
 * return zero when it is missing. The lookup function can be replaced, which also empties the
 * cache. The file also builds the extension list, leaving out names on a settable hidden list, and
 * holds a version-string override and the pbuffer alpha switch. All of this state is global and
 * shared by every context.
 */
#include "graphics/PWGLEntryPoints.h"

#include <string.h>

namespace {

// The order must match the rows of kNames; kEntryCount sizes every table.
enum EntryIndex {
    kWindowPos2i,
    kBlendColor,
    kTexImage3D,
    kTexSubImage3D,
    kGenPrograms,
    kDeletePrograms,
    kBindProgram,
    kProgramString,
    kActiveTexture,
    kGetProgramiv,
    kMultiTexCoord3f,
    kMultiTexCoord2f,
    kProgramLocalParameter4f,
    kClientActiveTexture,
    kBindBuffer,
    kGenBuffers,
    kBufferData,
    kBufferSubData,
    kMapBuffer,
    kUnmapBuffer,
    kDeleteBuffers,
    kDrawRangeElements,
    kGetExtensionsString,
    kChoosePixelFormat,
    kGetPbufferDC,
    kReleasePbufferDC,
    kCreatePbuffer,
    kDestroyPbuffer,
    kQueryPbuffer,
    kEntryCount
};

// Second names: the pbuffer functions exist under either.
const char *const kNames[kEntryCount][2] = {
    {"glWindowPos2i", nullptr},
    {"glBlendColor", nullptr},
    {"glTexImage3D", nullptr},
    {"glTexSubImage3D", nullptr},
    {"glGenProgramsARB", nullptr},
    {"glDeleteProgramsARB", nullptr},
    {"glBindProgramARB", nullptr},
    {"glProgramStringARB", nullptr},
    {"glActiveTextureARB", nullptr},
    {"glGetProgramivARB", nullptr},
    {"glMultiTexCoord3fARB", nullptr},
    {"glMultiTexCoord2fARB", nullptr},
    {"glProgramLocalParameter4fARB", nullptr},
    {"glClientActiveTextureARB", nullptr},
    {"glBindBufferARB", nullptr},
    {"glGenBuffersARB", nullptr},
    {"glBufferDataARB", nullptr},
    {"glBufferSubDataARB", nullptr},
    {"glMapBufferARB", nullptr},
    {"glUnmapBufferARB", nullptr},
    {"glDeleteBuffersARB", nullptr},
    {"glDrawRangeElements", nullptr},
    {"wglGetExtensionsStringARB", nullptr},
    {"wglChoosePixelFormatARB", nullptr},
    {"wglGetPbufferDC", "wglGetPbufferDCARB"},
    {"wglReleasePbufferDC", "wglReleasePbufferDCARB"},
    {"wglCreatePbuffer", "wglCreatePbufferARB"},
    {"wglDestroyPbuffer", "wglDestroyPbufferARB"},
    {"wglQueryPbuffer", "wglQueryPbufferARB"},
};

// Replaceable through PWGLSetProcLookup; null there restores wglGetProcAddress.
PWGLProcLookup gLookup = wglGetProcAddress;
void *gEntries[kEntryCount];
// A separate flag lets a cached null count as a definite miss, as distinct from not yet looked up.
bool gFetched[kEntryCount];
// Stored as given, not copied, so the string must outlive its use.
const char *gVersion;
// Heap-owned, space-separated names; null turns filtering off.
PWString *gHidden;
bool gPbufferAlpha = true;

// Some drivers answer small numbers instead of null for unknown names.
void *Lookup(const char *name)
{
    void *p = reinterpret_cast<void *>(gLookup(name));
    const intptr_t v = reinterpret_cast<intptr_t>(p);
    return v == 0 || v == 1 || v == 2 || v == 3 || v == -1 ? nullptr : p;
}

// The driver answers only while a context is current: a miss without one is
// not remembered.
void *Entry(EntryIndex i)
{
    // A cached entry, null or not, is returned without asking the driver again.
    if (gFetched[i])
        return gEntries[i];
    void *p = Lookup(kNames[i][0]);
    if (!p && kNames[i][1])
        p = Lookup(kNames[i][1]);
    // For example, a miss on wglCreatePbuffer before any context is current is retried on the next
    // call; the same miss with a context current stays cached.
    if (p || wglGetCurrentContext()) {
        gEntries[i] = p;
        gFetched[i] = true;
    }
    return p;
}

template <class F>
F Get(EntryIndex i)
{
    return reinterpret_cast<F>(Entry(i));
}

}  // namespace

// The generated wrapper is named PW plus the GL name, for example PWglWindowPos2i. It quietly does
// nothing when the function cannot be found.
#define PW_GL_VOID(index, name, params, args)                                                                \
    void APIENTRY PW##name params                                                                            \
    {                                                                                                        \
        if (auto f = Get<void(APIENTRY *) params>(index))                                                    \
            f args;                                                                                          \
    }
// Returns the type's zero when the function is missing, for example a null pointer from
// PWglMapBufferARB or FALSE from PWwglCreatePbuffer.
#define PW_GL_VALUE(index, type, name, params, args)                                                         \
    type APIENTRY PW##name params                                                                            \
    {                                                                                                        \
        auto f = Get<type(APIENTRY *) params>(index);                                                        \
        return f ? f args : (type)0;                                                                         \
    }

PW_GL_VOID(kWindowPos2i, glWindowPos2i, (GLint x, GLint y), (x, y))
PW_GL_VOID(kBlendColor, glBlendColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
PW_GL_VOID(kTexImage3D, glTexImage3D,
           (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLsizei depth,
            GLint border, GLenum format, GLenum type, const void *pixels),
           (target, level, internalFormat, width, height, depth, border, format, type, pixels))
PW_GL_VOID(kTexSubImage3D, glTexSubImage3D,
           (GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei width, GLsizei height, GLsizei depth,
            GLenum format, GLenum type, const void *pixels),
           (target, level, x, y, z, width, height, depth, format, type, pixels))
PW_GL_VOID(kGenPrograms, glGenProgramsARB, (GLsizei n, GLuint *programs), (n, programs))
PW_GL_VOID(kDeletePrograms, glDeleteProgramsARB, (GLsizei n, const GLuint *programs), (n, programs))
PW_GL_VOID(kBindProgram, glBindProgramARB, (GLenum target, GLuint program), (target, program))
PW_GL_VOID(kProgramString, glProgramStringARB, (GLenum target, GLenum format, GLsizei length, const void *text),
           (target, format, length, text))
PW_GL_VOID(kActiveTexture, glActiveTextureARB, (GLenum unit), (unit))
PW_GL_VOID(kGetProgramiv, glGetProgramivARB, (GLenum target, GLenum name, GLint *value), (target, name, value))
PW_GL_VOID(kMultiTexCoord3f, glMultiTexCoord3fARB, (GLenum unit, GLfloat s, GLfloat t, GLfloat r),
           (unit, s, t, r))
PW_GL_VOID(kMultiTexCoord2f, glMultiTexCoord2fARB, (GLenum unit, GLfloat s, GLfloat t), (unit, s, t))
PW_GL_VOID(kProgramLocalParameter4f, glProgramLocalParameter4fARB,
           (GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (target, index, x, y, z, w))
PW_GL_VOID(kClientActiveTexture, glClientActiveTextureARB, (GLenum unit), (unit))
PW_GL_VOID(kBindBuffer, glBindBufferARB, (GLenum target, GLuint buffer), (target, buffer))
PW_GL_VOID(kGenBuffers, glGenBuffersARB, (GLsizei n, GLuint *buffers), (n, buffers))
PW_GL_VOID(kBufferData, glBufferDataARB, (GLenum target, GLsizeiptrARB size, const void *data, GLenum usage),
           (target, size, data, usage))
PW_GL_VOID(kBufferSubData, glBufferSubDataARB,
           (GLenum target, GLintptrARB offset, GLsizeiptrARB size, const void *data), (target, offset, size, data))
PW_GL_VALUE(kMapBuffer, void *, glMapBufferARB, (GLenum target, GLenum access), (target, access))
PW_GL_VALUE(kUnmapBuffer, GLboolean, glUnmapBufferARB, (GLenum target), (target))
PW_GL_VOID(kDeleteBuffers, glDeleteBuffersARB, (GLsizei n, const GLuint *buffers), (n, buffers))
PW_GL_VOID(kDrawRangeElements, glDrawRangeElements,
           (GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void *indices),
           (mode, start, end, count, type, indices))
PW_GL_VALUE(kChoosePixelFormat, BOOL, wglChoosePixelFormatARB,
            (HDC dc, const int *ints, const FLOAT *floats, UINT maxFormats, int *formats, UINT *count),
            (dc, ints, floats, maxFormats, formats, count))
PW_GL_VALUE(kGetPbufferDC, HDC, wglGetPbufferDC, (HPBUFFERARB pbuffer), (pbuffer))
PW_GL_VALUE(kReleasePbufferDC, int, wglReleasePbufferDC, (HPBUFFERARB pbuffer, HDC dc), (pbuffer, dc))
PW_GL_VALUE(kCreatePbuffer, HPBUFFERARB, wglCreatePbuffer,
            (HDC dc, int format, int width, int height, const int *attributes),
            (dc, format, width, height, attributes))
PW_GL_VALUE(kDestroyPbuffer, BOOL, wglDestroyPbuffer, (HPBUFFERARB pbuffer), (pbuffer))
PW_GL_VALUE(kQueryPbuffer, BOOL, wglQueryPbuffer, (HPBUFFERARB pbuffer, int attribute, int *value),
            (pbuffer, attribute, value))

const char *APIENTRY PWwglGetExtensionsStringARB(HDC dc)
{
    auto f = Get<const char *(APIENTRY *)(HDC)>(kGetExtensionsString);
    const char *text = f ? f(dc) : nullptr;
    // Callers always get a string they can append or search, even when the extension is missing.
    return text ? text : "";
}

const char *PWGLVersionString()
{
    // An override replaces the driver's answer. Otherwise glGetString needs a current context, and
    // a null answer becomes an empty string.
    if (gVersion)
        return gVersion;
    const char *text = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    return text ? text : "";
}

static bool IsHidden(const char *name, int length)
{
    if (!gHidden)
        return false;
    // The whole length must match, so a hidden "ab" does not hide "abc". Consecutive blanks give
    // empty tokens that match nothing.
    const char *p = gHidden->Text(), *end = p + gHidden->Length();
    while (p < end) {
        const char *stop = p;
        while (stop < end && *stop != ' ')
            stop++;
        if (stop - p == length && memcmp(p, name, (size_t)length) == 0)
            return true;
        p = stop + 1;
    }
    return false;
}

// Appends the names of a blank-separated list that no test took away.
static void AppendNames(const char *list, PWString *out)
{
    const char *p = list;
    while (*p) {
        // Runs of blanks are skipped, so doubled or trailing spaces in the driver's list produce
        // no empty names.
        while (*p == ' ')
            p++;
        const char *stop = p;
        while (*stop && *stop != ' ')
            stop++;
        if (stop > p && !IsHidden(p, (int)(stop - p))) {
            // A separator is added only between names, never at the start.
            if (!out->IsEmpty() && out->LastChar() != ' ')
                out->AppendChar(' ');
            out->Append(p, (int)(stop - p));
        }
        p = stop;
    }
}

void PWGLExtensionList(HDC dc, PWString *out)
{
    out->Clear();
    const char *gl = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    // Without a hidden list both lists are copied unchanged, joined by one space.
    if (!gHidden) {
        out->Append(gl ? gl : "");
        out->AppendChar(' ');
        out->Append(PWwglGetExtensionsStringARB(dc));
        return;
    }
    AppendNames(gl ? gl : "", out);
    out->AppendChar(' ');
    AppendNames(PWwglGetExtensionsStringARB(dc), out);
}

void PWGLSetProcLookup(PWGLProcLookup lookup)
{
    gLookup = lookup ? lookup : wglGetProcAddress;
    // Cached pointers came from the old lookup function, so they are discarded along with their
    // fetched flags.
    memset(gEntries, 0, sizeof gEntries);
    memset(gFetched, 0, sizeof gFetched);
}

void PWGLSetVersionOverride(const char *version) { gVersion = version; }

void PWGLSetHiddenExtensions(const char *names)
{
    delete gHidden;
    // A null list turns filtering off; any earlier list is freed first.
    gHidden = names ? new PWString(names) : nullptr;
}

// Read by PWGLPbufferContext::Create to decide whether to ask for 8 alpha bits.
void PWGLSetPbufferAlpha(bool on) { gPbufferAlpha = on; }

bool PWGLPbufferAlpha() { return gPbufferAlpha; }
