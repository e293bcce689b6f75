// The OpenGL renderer: its resources' release, the context it draws with,
// frames, state, matrices and viewport. Textures and programs are in
// PWGLRendererTextures.cpp, buffers and drawing in PWGLRendererDrawing.cpp.
#include "graphics/PWGLRenderer.h"

#include <math.h>
#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWTextHelpers.h"
#include "graphics/PWGLContext.h"
#include "graphics/PWGLEntryPoints.h"
#include "graphics/PWGLRendererParts.h"

namespace {

// Resource table kind of display lists (after the base's four).
constexpr uint32_t kDisplayListKind = 6;

// A name is deleted only while the context it was made in is current: in
// any other it could name somebody else's object, and a closed context took
// its objects along.
bool OwnerCurrent(HGLRC owner) { return owner && wglGetCurrentContext() == owner; }

// Maps each 0–255 channel onto 0–1; for example, 128 becomes about 0.502.
void ColourFloats(const PWColor32 &c, GLfloat out[4])
{
    out[0] = c.red / 255.0f;
    out[1] = c.green / 255.0f;
    out[2] = c.blue / 255.0f;
    out[3] = c.alpha / 255.0f;
}

// Codes 1–3 pick a combiner source; 0 and any other code give the previous stage's result.
GLenum StageSource(int32_t code)
{
    switch (code) {
    case 1: return GL_CONSTANT;
    case 2: return GL_PRIMARY_COLOR;
    case 3: return GL_TEXTURE;
    default: return GL_PREVIOUS;
    }
}

// Codes 1–4 pick a combine function; 0 and any other code give GL_REPLACE.
GLenum StageOperation(int32_t code)
{
    switch (code) {
    case 1: return GL_MODULATE;
    case 2: return GL_ADD;
    case 3: return GL_SUBTRACT;
    case 4: return GL_INTERPOLATE;
    default: return GL_REPLACE;
    }
}

}  // namespace

// ---- resources ----

void PWGLTexture::ReleaseDeviceObject()
{
    // When the owner isn't current, the name is only forgotten: the object stays in its context.
    if (fName && OwnerCurrent(fOwner))
        glDeleteTextures(1, &fName);
    fName = 0;
    fFlags &= ~kPWResourceDeviceFailed;
}

PWGLTexture::~PWGLTexture() { ReleaseDeviceObject(); }

void PWGLBuffer::ReleaseDeviceObject()
{
    if (fName && OwnerCurrent(fOwner))
        PWglDeleteBuffersARB(1, &fName);
    fName = 0;
}

PWGLBuffer::~PWGLBuffer() { ReleaseDeviceObject(); }

void PWGLProgram::ReleaseDeviceObject()
{
    if (fName && OwnerCurrent(fOwner))
        PWglDeleteProgramsARB(1, &fName);
    fName = 0;
    fFlags &= ~kPWResourceDeviceFailed;
}

PWGLProgram::~PWGLProgram() { ReleaseDeviceObject(); }

void PWGLDisplayList::ReleaseDeviceObject()
{
    if (fName && OwnerCurrent(fOwner))
        glDeleteLists(fName, 1);
    fName = 0;
}

PWGLDisplayList::~PWGLDisplayList() { ReleaseDeviceObject(); }

// ---- construction and context ----

PWGLRenderer::PWGLRenderer()
    : fContext(nullptr), fExtensionBits(0), fMatrixMode(0), fStencilRef(1), fPaletteReady(false)
{
    fColourOrder = 1;
    // With no context yet, BeginDrawing fails inside Setup, so the info stays cleared and no
    // extension bits are set.
    Setup();
}

PWGLRenderer::~PWGLRenderer()
{
    // Detaching releases the device objects first; only then are the owned resources themselves
    // released.
    AttachContext(nullptr);
    ReleaseOwnedResources();
}

int PWGLRenderer::AttachContext(PWGLContext *context)
{
    // Reattaching the same context neither releases objects nor runs Setup again.
    if (context == fContext)
        return 0;
    if (fContext) {
        // Device objects go while fContext still names the old context, before the renderer stops
        // listening to it.
        ReleaseDeviceObjects();
        fContext->RemoveListener(this);
    }
    fContext = context;
    if (context)
        context->AddListener(this);
    // Setup also runs for null, which clears the info and the extension bits.
    Setup();
    return 0;
}

void PWGLRenderer::ReceiveMessage(uint32_t code, void *, PWBroadcaster *sender)
{
    // Messages from any context other than the attached one are ignored.
    if (sender != fContext)
        return;
    // On closing, names are released while the context still exists. On Die, only the pointer is
    // dropped and the listener isn't removed.
    if (code == kPWGLContextClosing)
        ReleaseDeviceObjects();
    else if (code == kPWMessageDie)
        fContext = nullptr;
}

bool PWGLRenderer::HasExtension(const char *name) const
{
    const int length = (int)strlen(name);
    const char *list = fInfo.extensions.Text();
    const int total = fInfo.extensions.Length();
    int start = 0;
    // An empty name skips the loop and returns false. PWFindText's result is treated as one-based,
    // with 0 for no match.
    while (length > 0 && start < total) {
        const int at = PWFindText(name, length, start, true, list, total, false);
        if (at == 0)
            return false;
        const int i = at - 1;
        // Whole names only: "GL_ARB_imaging" is not "GL_ARB_imaging_x".
        if ((i == 0 || list[i - 1] == ' ') && (i + length == total || list[i + length] == ' '))
            return true;
        // A match inside a longer name restarts the search one character on. For the list
        // "GL_ARB_imaging_x GL_ARB_imaging", the match at 0 is followed by '_'. The search then
        // finds index 17, whose end, 17 + 14 = 31, is the list's end, so the result is true.
        start = i + 1;
    }
    return false;
}

void PWGLRenderer::Setup()
{
    fInfo.Clear();
    fExtensionBits = 0;
    // When no context can be made current, the info stays cleared.
    if (!BeginDrawing(0))
        return;
    PWGLExtensionList(wglGetCurrentDC(), &fInfo.extensions);
    static const struct {
        uint32_t bit;
        const char *name;
    } kExtensions[] = {{kPWGLImaging, "GL_ARB_imaging"},
                       {kPWGLFragmentProgram, "GL_ARB_fragment_program"},
                       {kPWGLFragmentShader, "GL_ARB_fragment_shader"},
                       {kPWGLVertexProgram, "GL_ARB_vertex_program"},
                       {kPWGLVertexShader, "GL_ARB_vertex_shader"},
                       {kPWGLTextureRectangle, "GL_ARB_texture_rectangle"},
                       {kPWGLMultitexture, "GL_ARB_multitexture"},
                       {kPWGLPixelBufferObject, "GL_ARB_pixel_buffer_object"},
                       {kPWGLVertexBufferObject, "GL_ARB_vertex_buffer_object"},
                       {kPWGLNonPowerOfTwo, "GL_ARB_texture_non_power_of_two"}};
    for (const auto &e : kExtensions)
        if (HasExtension(e.name))
            fExtensionBits |= e.bit;
    if (HasExtension("GL_APPLE_client_storage") || HasExtension("GL_ARB_client_storage"))
        fExtensionBits |= kPWGLClientStorage;
    // With client storage but no rectangle extension, the code probes whether the rectangle target
    // can be enabled anyway. Draining errors before the probe makes only the probe's error count.
    // Draining after it leaves no error behind.
    if ((fExtensionBits & kPWGLClientStorage) && !(fExtensionBits & kPWGLTextureRectangle)) {
        DrainErrors();
        glEnable(GL_TEXTURE_RECTANGLE_ARB);
        if (!HadError())
            fExtensionBits |= kPWGLRectangleWithoutExtension;
        glDisable(GL_TEXTURE_RECTANGLE_ARB);
        DrainErrors();
    }
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // One limit is used for width, height and volume extent.
    fInfo.maxTextureWidth = fInfo.maxTextureHeight = fInfo.maxVolumeExtent = size;
    fInfo.capabilities = 0x243;
    if (fExtensionBits & kPWGLFragmentProgram)
        fInfo.capabilities |= 0x80;
    if (fExtensionBits & kPWGLVertexProgram)
        fInfo.capabilities |= 0x100;
    // Without multitexture, a single unit is assumed.
    GLint units = 1;
    if (fExtensionBits & kPWGLMultitexture)
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    fInfo.maxTextureStages = units;
    DrainErrors();
    const char *version = PWGLVersionString();
    // Only text of the form digit, dot is parsed. For "2.1.0", apiVersion is 2·100 + 1·10 = 210.
    // For "1.x", it is 100. Other text leaves apiVersion as it was.
    if (version[0] >= '1' && version[0] <= '9' && version[1] == '.')
        fInfo.apiVersion = (version[0] - '0') * 100 + (version[2] >= '0' && version[2] <= '9' ? version[2] - '0' : 0) * 10;
    const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
    fInfo.description.Clear();
    // Renderer and vendor strings that are null print as empty.
    fInfo.description.AppendFormat("OpenGL %s, %s (%s)", version, renderer ? renderer : "", vendor ? vendor : "");
    EndDrawing();
}

void PWGLRenderer::Describe(PWString *out)
{
    *out = fInfo.description;
    out->AppendChar('\n');
    out->Append(fInfo.extensions);
}

bool PWGLRenderer::BeginDrawing(uint32_t flags)
{
    // Only the outermost bracket makes the context current; nested brackets reuse it.
    if (fNesting == 0 && (!fContext || !fContext->MakeCurrent()))
        return false;
    return PWRenderer::BeginDrawing(flags);
}

int PWGLRenderer::DeviceBeginFrame()
{
    // Resetting fMatrixMode to 0 forces the next SetMatrixMode to call glMatrixMode. The current
    // projection is read into the camera stack and marked dirty, so the next commit loads it
    // again.
    fContext->BeginContextFrame();
    fMatrixMode = 0;
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glGetFloatv(GL_PROJECTION_MATRIX, Top(kPWStackCamera).m);
    MarkDirty(kPWStackCamera);
    return 0;
}

void PWGLRenderer::DeviceEndFrame()
{
    if (fContext)
        fContext->EndContextFrame();
}

int32_t PWGLRenderer::CreateDisplayList()
{
    // Returns 0 when no context can be made current.
    if (!BeginDrawing(0))
        return 0;
    DrainErrors();
    const GLuint name = glGenLists(1);
    int32_t id = 0;
    // Errors were drained first, so HadError reports only glGenLists. The owner is recorded so the
    // list is deleted only in its own context.
    if (name != 0 && !HadError()) {
        PWGLDisplayList *list = new PWGLDisplayList();
        list->fName = name;
        list->fOwner = wglGetCurrentContext();
        id = AddResource(list, kDisplayListKind);
    }
    EndDrawing();
    return id;
}

GLuint PWGLRenderer::DisplayListName(int32_t id) const
{
    const PWGLDisplayList *list = static_cast<const PWGLDisplayList *>(ResourceOfKind(id, kDisplayListKind));
    return list ? list->fName : 0;
}

// ---- state ----

void PWGLRenderer::Clear(const PWColor32 *colour)
{
    // Outside a drawing bracket nothing is cleared. Clearing the stencil buffer restarts the
    // stencil reference at 1; depth is cleared only by SetDepthTest.
    if (fNesting == 0)
        return;
    const PWColor32 c = colour ? *colour : fClearColor;
    glClearColor(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    fStencilRef = 1;
}

void PWGLRenderer::SetDepthTest(bool on, bool clear)
{
    if (fNesting == 0)
        return;
    if (!on) {
        glDisable(GL_DEPTH_TEST);
        return;
    }
    // Depth range (1, 0) puts the near plane at depth 1: the nearer surface
    // has the greater depth, so that is the one that must pass.
    glEnable(GL_DEPTH_TEST);
    glDepthRange(1.0, 0.0);
    glDepthFunc(GL_GREATER);
    glDepthMask(GL_TRUE);
    if (clear) {
        // Under the reversed range, 0 is the farthest depth, so every first surface passes
        // GL_GREATER.
        glClearDepth(0.0);
        glClear(GL_DEPTH_BUFFER_BIT);
    }
}

void PWGLRenderer::SetLighting(bool on)
{
    if (fNesting == 0)
        return;
    if (on) {
        glEnable(GL_LIGHTING);
        glEnable(GL_NORMALIZE);
        const GLfloat ambient[4] = {0.4f, 0.4f, 0.4f, 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    } else {
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
    }
}

void PWGLRenderer::EnableLight(int32_t n, bool on)
{
    // Indices 0–7 are the eight lights GL_LIGHT0 to GL_LIGHT7; all others are ignored.
    if (n < 0 || n > 7 || fNesting == 0)
        return;
    if (on)
        glEnable(GL_LIGHT0 + n);
    else
        glDisable(GL_LIGHT0 + n);
}

void PWGLRenderer::SetPointLight(int32_t n, const PWVector3 *p, float attenuation)
{
    if (n < 0 || n > 7 || !p || fNesting == 0)
        return;
    // A w of 1 makes the light positional, and a cutoff of 180 makes it shine in every direction.
    const GLfloat position[4] = {p->x, p->y, p->z, 1.0f};
    glLightfv(GL_LIGHT0 + n, GL_POSITION, position);
    glLightf(GL_LIGHT0 + n, GL_LINEAR_ATTENUATION, attenuation);
    glLightf(GL_LIGHT0 + n, GL_SPOT_CUTOFF, 180.0f);
}

void PWGLRenderer::SetSpotLight(int32_t n, const PWVector3 *p, const PWVector3 *target, float outer, float,
                                float attenuation)
{
    if (n < 0 || n > 7 || !p || !target || fNesting == 0)
        return;
    const GLenum light = GL_LIGHT0 + n;
    const GLfloat position[4] = {p->x, p->y, p->z, 1.0f};
    const GLfloat direction[3] = {(target->x - p->x) / 40.0f, (target->y - p->y) / 40.0f, (target->z - p->z) / 40.0f};
    // Outer is taken as the full cone angle, so an outer of 60 gives a cutoff of 30.
    const float cutoff = outer / 2.0f;
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_SPOT_DIRECTION, direction);
    glLightf(light, GL_SPOT_CUTOFF, cutoff);
    glLightf(light, GL_LINEAR_ATTENUATION, attenuation);
    // The light falls to 3 % at the edge of the cone.
    const float c = cosf(cutoff * 3.14159265f / 180.0f);
    // The exponent solves c^e = 0.03. For a cutoff of 30, c ≈ 0.866, so e = ln 0.03 / ln 0.866 ≈
    // −3.507 / −0.144 ≈ 24.4. A cutoff of 0 or at least 90 gives 0, and the result is clamped to
    // OpenGL's range of 0–128.
    float exponent = c > 0.0f && c < 1.0f ? logf(0.03f) / logf(c) : 0.0f;
    glLightf(light, GL_SPOT_EXPONENT, exponent < 0.0f ? 0.0f : exponent > 128.0f ? 128.0f : exponent);
}

void PWGLRenderer::SetDirectionalLight(int32_t n, const PWVector3 *d)
{
    if (n < 0 || n > 7 || !d || fNesting == 0)
        return;
    // A w of 0 makes the light directional. OpenGL expects the direction toward the light, so the
    // given direction is negated.
    const GLfloat position[4] = {-d->x, -d->y, -d->z, 0.0f};
    glLightfv(GL_LIGHT0 + n, GL_POSITION, position);
    glLightf(GL_LIGHT0 + n, GL_CONSTANT_ATTENUATION, 1.0f);
    glLightf(GL_LIGHT0 + n, GL_LINEAR_ATTENUATION, 0.0f);
    glLightf(GL_LIGHT0 + n, GL_SPOT_CUTOFF, 180.0f);
}

void PWGLRenderer::SetLightColors(int32_t n, const PWColor32 *diffuse, const PWColor32 *specular,
                                  const PWColor32 *ambient)
{
    if (n < 0 || n > 7 || fNesting == 0)
        return;
    // A missing diffuse or specular colour becomes white; a missing ambient colour becomes black.
    const PWColor32 white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
    GLfloat v[4];
    ColourFloats(diffuse ? *diffuse : white, v);
    glLightfv(GL_LIGHT0 + n, GL_DIFFUSE, v);
    ColourFloats(specular ? *specular : white, v);
    glLightfv(GL_LIGHT0 + n, GL_SPECULAR, v);
    ColourFloats(ambient ? *ambient : black, v);
    glLightfv(GL_LIGHT0 + n, GL_AMBIENT, v);
}

void PWGLRenderer::SetPointSize(float size)
{
    if (size == fPointSize)
        return;
    fPointSize = size;
    if (fNesting > 0 && size > 0.0f)
        glPointSize(size);
}

void PWGLRenderer::SetLineWidth(float width)
{
    if (width == fLineWidth)
        return;
    fLineWidth = width;
    if (fNesting > 0 && width > 0.0f)
        glLineWidth(width >= 1.0f ? floorf(width + 0.5f) : width);
}

void PWGLRenderer::SetBlendMode(int32_t mode)
{
    if (fNesting == 0)
        return;
    if (mode == kPWBlendOff) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    // Modes 1 and 2 share standard alpha blending. An unknown mode enables blending but keeps the
    // previous blend function.
    switch (mode) {
    case 1:
    case 2: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    case 3: glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR); break;
    case 4: glBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR); break;
    case 5: glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
    case 6: glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA); break;
    default: break;
    }
}

void PWGLRenderer::SetColorMask(bool red, bool green, bool blue, bool alpha)
{
    if (fNesting > 0)
        glColorMask(red, green, blue, alpha);
}

void PWGLRenderer::SetColor(PWColor32 c)
{
    if (fNesting > 0)
        glColor4ub(c.red, c.green, c.blue, c.alpha);
}

void PWGLRenderer::ActiveUnit(int32_t unit)
{
    // Without multitexture, only unit 0 exists, so the unit is never switched.
    if (fExtensionBits & kPWGLMultitexture)
        PWglActiveTextureARB(GL_TEXTURE0 + unit);
}

void PWGLRenderer::SetStageColor(int32_t stage, PWColor32 colour)
{
    // Only stages 0–3 are kept. The colour is stored even outside a bracket; the device gets it
    // only inside one.
    if (stage < 0 || stage > 3)
        return;
    fStages[stage].colour = colour;
    if (fNesting == 0)
        return;
    GLfloat v[4];
    ColourFloats(colour, v);
    ActiveUnit(stage);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, v);
    // Unit 0 is restored because other calls assume it is active.
    if (stage != 0)
        ActiveUnit(0);
}

int PWGLRenderer::StageOp(int32_t stage, bool alpha, int32_t op, int32_t a1, int32_t a2, int32_t a3)
{
    if (stage < 0 || stage > 3 || fNesting == 0)
        return 0;
    const int32_t args[3] = {a1, a2, a3};
    ActiveUnit(stage);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB, (GLint)StageOperation(op));
    // An argument of 0 leaves that source as it was. The source enums for arguments 0–2 are
    // consecutive, hence the + i.
    for (int i = 0; i < 3; i++)
        if (args[i] != 0)
            glTexEnvi(GL_TEXTURE_ENV, (alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB) + i, (GLint)StageSource(args[i]));
    if (stage != 0)
        ActiveUnit(0);
    return 0;
}

int PWGLRenderer::SetStageAlphaOp(int32_t stage, int32_t op, int32_t a1, int32_t a2, int32_t a3)
{
    return StageOp(stage, true, op, a1, a2, a3);
}

int PWGLRenderer::SetStageColorOp(int32_t stage, int32_t op, int32_t a1, int32_t a2, int32_t a3)
{
    return StageOp(stage, false, op, a1, a2, a3);
}

// ---- matrices and viewport ----

void PWGLRenderer::SetMatrixMode(GLenum mode)
{
    // The call is skipped when the mode is unchanged. The 0 set at frame start always differs, so
    // the first call is made.
    if (mode != fMatrixMode)
        glMatrixMode(mode);
    fMatrixMode = mode;
}

void PWGLRenderer::CommitMatrices()
{
    if (fNesting == 0) {
        // No context current: only the combined matrix, the device gets the
        // dirty matrices inside the next bracket.
        PWMatrix4Multiply(&Top(kPWStackCamera), &Top(kPWStackModel), &fCombined);
        return;
    }
    if (IsStackDirty(kPWStackCamera)) {
        SetMatrixMode(GL_PROJECTION);
        glLoadMatrixf(Top(kPWStackCamera).m);
    }
    if (IsStackDirty(kPWStackModel)) {
        SetMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(Top(kPWStackModel).m);
    }
    bool otherUnit = false;
    for (int i = 0; i < 4; i++) {
        if (!IsStackDirty(kPWStackTexture0 + i))
            continue;
        // Texture matrices of units above 0 need multitexture; without it they are skipped.
        if (i > 0 && !(fExtensionBits & kPWGLMultitexture))
            continue;
        SetMatrixMode(GL_TEXTURE);
        ActiveUnit(i);
        otherUnit = otherUnit || i > 0;
        glLoadMatrixf(Top(kPWStackTexture0 + i).m);
    }
    // Unit 0 is restored only if a higher unit was made active.
    if (otherUnit)
        ActiveUnit(0);
    PWRenderer::CommitMatrices();
}

void PWGLRenderer::SetDeviceViewport(const PWRect *r)
{
    if (fNesting == 0)
        return;
    // OpenGL counts y from the bottom, so the top-left rectangle is flipped. For example, with a
    // bounds height of 600 and a rect of left 10, top 100, right 210, bottom 300, the origin is
    // (10, 300) and the size 200 × 200. The scissor matches the viewport so nothing is drawn
    // outside it.
    const int32_t bh = fBounds.bottom - fBounds.top;
    const GLsizei w = r->right - r->left, h = r->bottom - r->top;
    glEnable(GL_SCISSOR_TEST);
    glScissor(r->left, bh - r->bottom, w, h);
    glViewport(r->left, bh - r->bottom, w, h);
}

void PWGLRenderer::GetViewAxes(PWVector3 *right, PWVector3 *up, PWVector3 *forward)
{
    PWRenderer::GetViewAxes(right, up, forward);
    // Drawn upside down into a texture (read back bottom-up).
    if (fRTTextureId != 0 && up) {
        up->x = -up->x;
        up->y = -up->y;
        up->z = -up->z;
    }
}
