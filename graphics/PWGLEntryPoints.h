// OpenGL entry points beyond 1.1: each is fetched from the driver with
// wglGetProcAddress on its first call (with a context current) and kept for
// the process. A function the driver lacks does nothing and returns 0 (null,
// false). The pbuffer functions try the plain name, then the "ARB" one.
// Also the seams the tests use to stand in for other drivers: the version
// and extension strings, and the pbuffer's alpha request. Windows only.
#pragma once

#include <windows.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/wglext.h>

#include <stdint.h>

#include "framework/core/PWString.h"

void APIENTRY PWglWindowPos2i(GLint x, GLint y);
void APIENTRY PWglBlendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void APIENTRY PWglTexImage3D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                             GLsizei depth, GLint border, GLenum format, GLenum type, const void *pixels);
void APIENTRY PWglTexSubImage3D(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei width,
                                GLsizei height, GLsizei depth, GLenum format, GLenum type, const void *pixels);
void APIENTRY PWglGenProgramsARB(GLsizei n, GLuint *programs);
void APIENTRY PWglDeleteProgramsARB(GLsizei n, const GLuint *programs);
void APIENTRY PWglBindProgramARB(GLenum target, GLuint program);
void APIENTRY PWglProgramStringARB(GLenum target, GLenum format, GLsizei length, const void *text);
void APIENTRY PWglActiveTextureARB(GLenum unit);
void APIENTRY PWglGetProgramivARB(GLenum target, GLenum name, GLint *value);
void APIENTRY PWglMultiTexCoord3fARB(GLenum unit, GLfloat s, GLfloat t, GLfloat r);
void APIENTRY PWglMultiTexCoord2fARB(GLenum unit, GLfloat s, GLfloat t);
void APIENTRY PWglProgramLocalParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                                             GLfloat w);
void APIENTRY PWglClientActiveTextureARB(GLenum unit);
void APIENTRY PWglBindBufferARB(GLenum target, GLuint buffer);
void APIENTRY PWglGenBuffersARB(GLsizei n, GLuint *buffers);
void APIENTRY PWglBufferDataARB(GLenum target, GLsizeiptrARB size, const void *data, GLenum usage);
void APIENTRY PWglBufferSubDataARB(GLenum target, GLintptrARB offset, GLsizeiptrARB size, const void *data);
void *APIENTRY PWglMapBufferARB(GLenum target, GLenum access);
GLboolean APIENTRY PWglUnmapBufferARB(GLenum target);
void APIENTRY PWglDeleteBuffersARB(GLsizei n, const GLuint *buffers);
void APIENTRY PWglDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                    const void *indices);
// An empty text when the driver has no such function.
const char *APIENTRY PWwglGetExtensionsStringARB(HDC dc);
BOOL APIENTRY PWwglChoosePixelFormatARB(HDC dc, const int *intAttributes, const FLOAT *floatAttributes,
                                        UINT maxFormats, int *formats, UINT *count);
HDC APIENTRY PWwglGetPbufferDC(HPBUFFERARB pbuffer);
int APIENTRY PWwglReleasePbufferDC(HPBUFFERARB pbuffer, HDC dc);
HPBUFFERARB APIENTRY PWwglCreatePbuffer(HDC dc, int format, int width, int height, const int *attributes);
BOOL APIENTRY PWwglDestroyPbuffer(HPBUFFERARB pbuffer);
BOOL APIENTRY PWwglQueryPbuffer(HPBUFFERARB pbuffer, int attribute, int *value);

// The driver's version text (GL_VERSION), or the one a test put in its place.
const char *PWGLVersionString();
// The OpenGL and WGL extension lists of the current context, joined by a
// blank, without the names a test took away.
void PWGLExtensionList(HDC dc, PWString *out);

// ---- seams for tests ----
// Looks entry points up instead of wglGetProcAddress (null: the real one)
// and forgets every pointer fetched so far.
typedef PROC(WINAPI *PWGLProcLookup)(LPCSTR name);
void PWGLSetProcLookup(PWGLProcLookup lookup);
// A version text in place of the driver's (null: the driver's).
void PWGLSetVersionOverride(const char *version);
// Names (separated by blanks) left out of the extension list (null: none).
void PWGLSetHiddenExtensions(const char *names);
// Whether pbuffers ask for 8 alpha bits (on unless a test turns it off).
void PWGLSetPbufferAlpha(bool on);
bool PWGLPbufferAlpha();
