#include "graphics/PWGLRenderer.h"

#include <math.h>
#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWTextHelpers.h"
#include "graphics/PWBlit.h"
#include "graphics/PWGLContext.h"
#include "graphics/PWGLEntryPoints.h"
#include "graphics/PWImage.h"
#include "graphics/PWStretchBlit.h"

namespace {

// Resource table kind of display lists (after the base's four).
constexpr uint32_t kDisplayListKind = 6;

const char kPalette2D[] = "!!ARBfp1.0\nTEMP pixVal;\nTEX pixVal, fragment.texcoord[0], texture[0], 2D;\n"
                          "TEX result.color, pixVal.rrrr, texture[1], 1D;\nEND\n";
const char kPaletteRect[] = "!!ARBfp1.0\nTEMP pixVal;\nTEX pixVal, fragment.texcoord[0], texture[0], RECT;\n"
                            "TEX result.color, pixVal.rrrr, texture[1], 1D;\nEND\n";

void DrainErrors()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
    }
}

bool HadError()
{
    bool any = false;
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++)
        any = true;
    return any;
}

// A name is deleted only while the context it was made in is current: in
// any other it could name somebody else's object, and a closed context took
// its objects along.
bool OwnerCurrent(HGLRC owner) { return owner && wglGetCurrentContext() == owner; }

int32_t NextPowerOfTwo(int32_t n)
{
    int32_t p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

void ColourFloats(const PWColor32 &c, GLfloat out[4])
{
    out[0] = c.red / 255.0f;
    out[1] = c.green / 255.0f;
    out[2] = c.blue / 255.0f;
    out[3] = c.alpha / 255.0f;
}

GLenum StageSource(int32_t code)
{
    switch (code) {
    case 1: return GL_CONSTANT;
    case 2: return GL_PRIMARY_COLOR;
    case 3: return GL_TEXTURE;
    default: return GL_PREVIOUS;
    }
}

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
    Setup();
}

PWGLRenderer::~PWGLRenderer()
{
    AttachContext(nullptr);
    ReleaseOwnedResources();
}

int PWGLRenderer::AttachContext(PWGLContext *context)
{
    if (context == fContext)
        return 0;
    if (fContext) {
        ReleaseDeviceObjects();
        fContext->RemoveListener(this);
    }
    fContext = context;
    if (context)
        context->AddListener(this);
    Setup();
    return 0;
}

void PWGLRenderer::ReceiveMessage(uint32_t code, void *, PWBroadcaster *sender)
{
    if (sender != fContext)
        return;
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
    while (length > 0 && start < total) {
        const int at = PWFindText(name, length, start, true, list, total, false);
        if (at == 0)
            return false;
        const int i = at - 1;
        // Whole names only: "GL_ARB_imaging" is not "GL_ARB_imaging_x".
        if ((i == 0 || list[i - 1] == ' ') && (i + length == total || list[i + length] == ' '))
            return true;
        start = i + 1;
    }
    return false;
}

void PWGLRenderer::Setup()
{
    fInfo.Clear();
    fExtensionBits = 0;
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
    fInfo.maxTextureWidth = fInfo.maxTextureHeight = fInfo.maxVolumeExtent = size;
    fInfo.capabilities = 0x243;
    if (fExtensionBits & kPWGLFragmentProgram)
        fInfo.capabilities |= 0x80;
    if (fExtensionBits & kPWGLVertexProgram)
        fInfo.capabilities |= 0x100;
    GLint units = 1;
    if (fExtensionBits & kPWGLMultitexture)
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    fInfo.maxTextureStages = units;
    DrainErrors();
    const char *version = PWGLVersionString();
    if (version[0] >= '1' && version[0] <= '9' && version[1] == '.')
        fInfo.apiVersion = (version[0] - '0') * 100 + (version[2] >= '0' && version[2] <= '9' ? version[2] - '0' : 0) * 10;
    const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
    fInfo.description.Clear();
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
    if (fNesting == 0 && (!fContext || !fContext->MakeCurrent()))
        return false;
    return PWRenderer::BeginDrawing(flags);
}

int PWGLRenderer::DeviceBeginFrame()
{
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
    if (!BeginDrawing(0))
        return 0;
    DrainErrors();
    const GLuint name = glGenLists(1);
    int32_t id = 0;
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
    const float cutoff = outer / 2.0f;
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_SPOT_DIRECTION, direction);
    glLightf(light, GL_SPOT_CUTOFF, cutoff);
    glLightf(light, GL_LINEAR_ATTENUATION, attenuation);
    // The light falls to 3 % at the edge of the cone.
    const float c = cosf(cutoff * 3.14159265f / 180.0f);
    float exponent = c > 0.0f && c < 1.0f ? logf(0.03f) / logf(c) : 0.0f;
    glLightf(light, GL_SPOT_EXPONENT, exponent < 0.0f ? 0.0f : exponent > 128.0f ? 128.0f : exponent);
}

void PWGLRenderer::SetDirectionalLight(int32_t n, const PWVector3 *d)
{
    if (n < 0 || n > 7 || !d || fNesting == 0)
        return;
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
    if (fExtensionBits & kPWGLMultitexture)
        PWglActiveTextureARB(GL_TEXTURE0 + unit);
}

void PWGLRenderer::SetStageColor(int32_t stage, PWColor32 colour)
{
    if (stage < 0 || stage > 3)
        return;
    fStages[stage].colour = colour;
    if (fNesting == 0)
        return;
    GLfloat v[4];
    ColourFloats(colour, v);
    ActiveUnit(stage);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, v);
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
        if (i > 0 && !(fExtensionBits & kPWGLMultitexture))
            continue;
        SetMatrixMode(GL_TEXTURE);
        ActiveUnit(i);
        otherUnit = otherUnit || i > 0;
        glLoadMatrixf(Top(kPWStackTexture0 + i).m);
    }
    if (otherUnit)
        ActiveUnit(0);
    PWRenderer::CommitMatrices();
}

void PWGLRenderer::SetDeviceViewport(const PWRect *r)
{
    if (fNesting == 0)
        return;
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

// ---- textures ----

void PWGLRenderer::ApplyFilterAndWrap(PWGLTexture *t)
{
    const bool nearest = (t->fOptions & kPWTexNearest) != 0;
    // Only square textures get their mip-maps made.
    const bool mipmaps = (t->fOptions & kPWTexMipMaps) && t->fTarget == GL_TEXTURE_2D &&
                         t->fStorageWidth == t->fStorageHeight;
    glTexParameteri(t->fTarget, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(t->fTarget, GL_TEXTURE_MIN_FILTER,
                    nearest ? GL_NEAREST : mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(t->fTarget, GL_TEXTURE_WRAP_S, (GLint)t->fWrap);
    glTexParameteri(t->fTarget, GL_TEXTURE_WRAP_T, (GLint)t->fWrap);
}

// CLAMP takes the border colour into smooth filtering at the edges: only
// nearest textures (and drivers before 1.3) keep it.
GLenum PWGLRenderer::WrapFor(const PWGLTexture *t) const
{
    if (t->fOptions & kPWTexWrap)
        return GL_REPEAT;
    const bool clamp = (t->fOptions & kPWTexNearest) || fInfo.apiVersion < 130;
    return clamp && t->fTarget != GL_TEXTURE_RECTANGLE_ARB ? GL_CLAMP : GL_CLAMP_TO_EDGE;
}

bool PWGLRenderer::SetTextureFilter(bool smooth)
{
    if (!PWRenderer::SetTextureFilter(smooth))
        return false;
    PWGLTexture *t = static_cast<PWGLTexture *>(fStages[0].texture);
    if (t)
        t->fWrap = WrapFor(t);
    if (t && t->fName && fNesting > 0) {
        glBindTexture(t->fTarget, t->fName);
        ApplyFilterAndWrap(t);
    }
    return true;
}

// The query for the texture bound to a target.
static GLenum BindingOf(GLenum target)
{
    return target == GL_TEXTURE_1D   ? GL_TEXTURE_BINDING_1D
           : target == GL_TEXTURE_3D ? GL_TEXTURE_BINDING_3D
           : target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D
                                     : GL_TEXTURE_BINDING_RECTANGLE_ARB;
}

// Bytes per pixel, data format and type, and internal format of an image depth.
static bool UploadFormat(int32_t depth, uint32_t options, int32_t *bytes, GLenum *format, GLenum *type,
                         GLint *internal)
{
    switch (depth) {
    case 8:
        *bytes = 1;
        *format = (options & kPWTexAlphaOnly) ? GL_ALPHA : GL_LUMINANCE;
        *type = GL_UNSIGNED_BYTE;
        *internal = (options & kPWTexAlphaOnly) ? GL_ALPHA8 : GL_LUMINANCE8;
        return true;
    case 16:
        // RGB555 leaves bit 15 clear: the pixels are opaque, not transparent.
        *bytes = 2;
        *format = GL_BGRA;
        *type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
        *internal = GL_RGB8;
        return true;
    case 24:
        *bytes = 3;
        *format = GL_BGR;
        *type = GL_UNSIGNED_BYTE;
        *internal = GL_RGB8;
        return true;
    case 32:
        *bytes = 4;
        *format = GL_BGRA;
        *type = GL_UNSIGNED_BYTE;
        *internal = (options & kPWTexOpaque) ? GL_RGB8 : GL_RGBA8;
        return true;
    default: return false;
    }
}

// The image's pixels (its centred part when the texture is smaller) into the
// bound texture: glTexImage2D of the whole storage when create is set, else
// glTexSubImage2D. Never reads outside the image.
int PWGLRenderer::UploadImage(PWGLTexture *t, PWImage *image, bool create)
{
    PWImage *converted = nullptr;
    const PWPixMap *map = image->GetPixMap();
    if (map->depth == 8 && HasCustomPalette(map) && !(t->fOptions & (kPWTexAlphaOnly | kPWTexKeep8Bit))) {
        converted = new PWMemoryImage();
        if (converted->Allocate(map->width, map->height, 32) != 0) {
            converted->Release();
            return kPWErrAllocationFailed;
        }
        converted->Blit(image, nullptr, 0, 0, kPWBlitCopy, 1.0f);
        map = converted->GetPixMap();
    }
    int32_t bytes;
    GLenum format, type;
    GLint internal;
    int result = 0;
    if (!map->pixels || !UploadFormat(map->depth, t->fOptions, &bytes, &format, &type, &internal)) {
        result = kPWErrParameter;
    } else {
        const int32_t w = t->fWidth < map->width ? t->fWidth : map->width;
        const int32_t h = t->fHeight < map->height ? t->fHeight : map->height;
        const int32_t x0 = (map->width - w) / 2, y0 = (map->height - h) / 2;
        const uint8_t *first = map->pixels + (ptrdiff_t)y0 * map->rowBytes + (ptrdiff_t)x0 * bytes;
        glPixelStorei(GL_UNPACK_ALIGNMENT, (map->rowBytes % 4) == 0 ? 4 : (map->rowBytes % 2) == 0 ? 2 : 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, map->rowBytes / bytes);
        if (t->fTarget == GL_TEXTURE_1D) {
            // An image one row high: its row, not empty storage.
            if (create)
                glTexImage1D(GL_TEXTURE_1D, 0, internal, t->fStorageWidth, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            glTexSubImage1D(GL_TEXTURE_1D, 0, 0, w, format, type, first);
        } else if (create && t->fStorageWidth == w && t->fStorageHeight == h) {
            glTexImage2D(t->fTarget, 0, internal, w, h, 0, format, type, first);
        } else {
            if (create)
                glTexImage2D(t->fTarget, 0, internal, t->fStorageWidth, t->fStorageHeight, 0, GL_BGRA,
                             GL_UNSIGNED_BYTE, nullptr);
            glTexSubImage2D(t->fTarget, 0, 0, 0, w, h, format, type, first);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    if (converted)
        converted->Release();
    return result;
}

int PWGLRenderer::CreateDeviceTexture(PWRenderTexture *texture, PWImage *image)
{
    PWGLTexture *t = static_cast<PWGLTexture *>(texture);
    if (!t || t->fWidth <= 0 || t->fHeight <= 0)
        return kPWErrParameter;
    if (!BeginDrawing(0))
        return kPWErrOpenGL;
    t->ReleaseDeviceObject();
    const uint32_t o = t->fOptions;
    // Setup: sizes cut to the device, storage in powers of two.
    if (fInfo.maxTextureWidth > 0 && t->fWidth > fInfo.maxTextureWidth)
        t->fWidth = fInfo.maxTextureWidth;
    if (fInfo.maxTextureHeight > 0 && t->fHeight > fInfo.maxTextureHeight)
        t->fHeight = fInfo.maxTextureHeight;
    if (fInfo.maxVolumeExtent > 0 && t->fLayers > fInfo.maxVolumeExtent)
        t->fLayers = fInfo.maxVolumeExtent;
    t->fStorageWidth = NextPowerOfTwo(t->fWidth);
    t->fStorageHeight = NextPowerOfTwo(t->fHeight);
    t->fStorageDepth = NextPowerOfTwo(t->fLayers);
    t->fExtentU = (float)t->fWidth / t->fStorageWidth;
    t->fExtentV = (float)t->fHeight / t->fStorageHeight;
    t->fExtentW = (float)t->fLayers / t->fStorageDepth;
    t->fTarget = t->fStorageDepth > 1 ? GL_TEXTURE_3D : t->fStorageHeight < 2 ? GL_TEXTURE_1D : GL_TEXTURE_2D;
    t->fWrap = WrapFor(t);
    // Rectangle textures cannot repeat or carry mip-maps: those stay in
    // powers of two.
    const bool rectangle = t->fTarget == GL_TEXTURE_2D && !(o & (kPWTexPowerOfTwo | kPWTexWrap | kPWTexMipMaps)) &&
                           ((fExtensionBits & kPWGLTextureRectangle) ||
                            ((o & kPWTexDynamic) && (fExtensionBits & kPWGLRectangleWithoutExtension) && fContext &&
                             !fContext->RefusesRectangleTextures()));
    if (rectangle) {
        t->fTarget = GL_TEXTURE_RECTANGLE_ARB;
        t->fStorageWidth = t->fWidth;
        t->fStorageHeight = t->fHeight;
        t->fExtentU = t->fWidth - 0.1f;
        t->fExtentV = t->fHeight - 0.1f;
        t->fWrap = WrapFor(t);
    } else if ((o & kPWTexPowerOfTwo) && (o & kPWTexRenderTarget)) {
        t->fExtentU -= 0.5f / t->fStorageWidth;
        t->fExtentV -= 0.5f / t->fStorageHeight;
    }
    DrainErrors();
    GLint previous = 0;
    glGetIntegerv(BindingOf(t->fTarget), &previous);
    glGenTextures(1, &t->fName);
    t->fOwner = wglGetCurrentContext();
    glBindTexture(t->fTarget, t->fName);
    if (o & kPWTexDynamic) {
        const GLclampf priority = 0.0f;
        glPrioritizeTextures(1, &t->fName, &priority);
    }
    if ((o & kPWTexMipMaps) && t->fTarget == GL_TEXTURE_2D && t->fStorageWidth == t->fStorageHeight)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    ApplyFilterAndWrap(t);
    int result = 0;
    if (!(o & kPWTexNoStorage)) {
        const GLint internal = (o & kPWTexOpaque) ? GL_RGB8 : GL_RGBA8;
        switch (t->fTarget) {
        case GL_TEXTURE_1D:
            if (image)
                result = UploadImage(t, image, true);
            else
                glTexImage1D(GL_TEXTURE_1D, 0, internal, t->fStorageWidth, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            break;
        case GL_TEXTURE_3D:
            PWglTexImage3D(GL_TEXTURE_3D, 0, internal, t->fStorageWidth, t->fStorageHeight, t->fStorageDepth, 0,
                           GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            break;
        case GL_TEXTURE_2D:
        case GL_TEXTURE_RECTANGLE_ARB:
            if (image)
                result = UploadImage(t, image, true);
            else
                glTexImage2D(t->fTarget, 0, internal, t->fStorageWidth, t->fStorageHeight, 0, GL_BGRA,
                             GL_UNSIGNED_BYTE, nullptr);
            break;
        default: result = kPWErrInternal; break;
        }
    }
    if (HadError() && result == 0)
        result = kPWErrOpenGL;
    glBindTexture(t->fTarget, (GLuint)previous);
    if (result != 0) {
        t->ReleaseDeviceObject();
        result = result == kPWErrInternal ? result : kPWErrOpenGL;
    }
    EndDrawing();
    return result;
}

int PWGLRenderer::UpdateTexture(PWRenderTexture *texture, PWImage *image)
{
    PWGLTexture *t = static_cast<PWGLTexture *>(texture);
    if (!t)
        return kPWErrFileNotFound;
    if (!image || !t->fName || t->fTarget == GL_TEXTURE_3D || !BeginDrawing(0))
        return 0;
    GLint previous = 0;
    glGetIntegerv(BindingOf(t->fTarget), &previous);
    glBindTexture(t->fTarget, t->fName);
    UploadImage(t, image, false);
    glBindTexture(t->fTarget, (GLuint)previous);
    EndDrawing();
    return 0;
}

void PWGLRenderer::EnableTextureStage(int32_t n)
{
    PWGLTexture *t = static_cast<PWGLTexture *>(fStages[n].texture);
    if (!t || fNesting == 0)
        return;
    const int32_t unit = n > 0 && (fExtensionBits & kPWGLMultitexture) ? n : 0;
    ActiveUnit(unit);
    glEnable(t->fTarget);
    glBindTexture(t->fTarget, t->fName);
    if (fStages[n].mode == 10)
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    else if (fStages[n].mode == 20)
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (unit != 0)
        ActiveUnit(0);
}

void PWGLRenderer::DisableTextureStage(int32_t n)
{
    PWGLTexture *t = static_cast<PWGLTexture *>(fStages[n].texture);
    if (!t || fNesting == 0)
        return;
    const int32_t unit = n > 0 && (fExtensionBits & kPWGLMultitexture) ? n : 0;
    ActiveUnit(unit);
    glBindTexture(t->fTarget, 0);
    glDisable(t->fTarget);
    if (unit != 0)
        ActiveUnit(0);
}

intptr_t PWGLRenderer::PushConstantColor(const PWColor32 *colour)
{
    if (!colour || fNesting == 0)
        return 0;
    if (fStages[0].texture) {
        SetColor(*colour);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
        return 0;
    }
    PWRenderTexture *fallback = BindTexture(GetDefaultTexture(), 10);
    SetStageColor(0, *colour);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
    return reinterpret_cast<intptr_t>(fallback);
}

void PWGLRenderer::PopConstantColor(intptr_t token)
{
    if (fNesting == 0)
        return;
    if (token != 0)
        UnbindTexture(0);
    SetColor(PWColor32{255, 255, 255, 255});
}

// ---- palettes ----

bool PWGLRenderer::PreparePalette(PWImage *image)
{
    if (!(fExtensionBits & kPWGLFragmentProgram))
        return false;
    if (!fPaletteProgramIds[0]) {
        const PWString flat(kPalette2D), rect(kPaletteRect);
        fPaletteProgramIds[0] = CreateProgram(&flat, 0);
        fPaletteProgramIds[1] = CreateProgram(&rect, 0);
    }
    if (!fPaletteTextureId) {
        fPaletteTextureId = CreateEmptyTexture(kPWTexNearest, 256, 1, 1);
        fPaletteStamp = 0;
    }
    PWGLTexture *t = static_cast<PWGLTexture *>(GetTextureResource(fPaletteTextureId));
    const PWPalette *palette = image->GetPalette();
    if (!t || !t->fName || !palette)
        return false;
    if (palette->stamp != fPaletteStamp) {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_1D, &previous);
        glBindTexture(GL_TEXTURE_1D, t->fName);
        glTexSubImage1D(GL_TEXTURE_1D, 0, 0, 256, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, palette->entries);
        glBindTexture(GL_TEXTURE_1D, (GLuint)previous);
        fPaletteStamp = palette->stamp;
    }
    return true;
}

void PWGLRenderer::BeginPaletteLookup(PWRenderTexture *palette)
{
    if (!palette || !BindTexture(palette->fId, 1))
        return;
    PWGLTexture *image = static_cast<PWGLTexture *>(fStages[0].texture);
    if (image)
        BindProgram(fPaletteProgramIds[image->fTarget == GL_TEXTURE_RECTANGLE_ARB ? 1 : 0]);
}

void PWGLRenderer::EndPaletteLookup()
{
    UnbindProgram();
    UnbindTexture(1);
}

void PWGLRenderer::DrawImage(PWImage *image, uint32_t options, const PWDRect *rect)
{
    if (!image)
        return;
    bool palette = false;
    if (HasCustomPalette(image->GetPixMap()) && (fExtensionBits & kPWGLFragmentProgram)) {
        palette = PreparePalette(image);
        if (palette)
            options |= kPWTexKeep8Bit;
    }
    options |= kPWTexDynamic;
    const int32_t texture = CacheImageTexture(image, options);
    PushMatrix(kPWStackCamera);
    SetOrthoCamera(1, true);
    CommitMatrices();
    if (BindTexture(texture, 10)) {
        if (palette)
            BeginPaletteLookup(GetTextureResource(fPaletteTextureId));
        const PWDRect unit = {0.0, 0.0, 1.0, 1.0};
        DrawQuad(rect ? rect : &unit);
        if (palette)
            EndPaletteLookup();
        UnbindTexture(0);
    }
    PopMatrix(kPWStackCamera);
}

// ---- programs ----

int PWGLRenderer::CreateDeviceProgram(PWRenderProgram *program)
{
    PWGLProgram *p = static_cast<PWGLProgram *>(program);
    if (!p || !(fExtensionBits & kPWGLFragmentProgram) || !BeginDrawing(0))
        return kPWErrOpenGL;
    DrainErrors();
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    int result = HadError() ? kPWErrOpenGL : 0;
    if (result == 0) {
        GLuint name = 0;
        PWglGenProgramsARB(1, &name);
        PWglBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, name);
        PWglProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, p->fText.Length(),
                             p->fText.Text());
        if (name == 0 || HadError()) {
            if (name)
                PWglDeleteProgramsARB(1, &name);
            result = kPWErrOpenGL;
        } else {
            p->fName = name;
            p->fOwner = wglGetCurrentContext();
            GLint native = 0;
            PWglGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &native);
            DrainErrors();
        }
        PWglBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
    }
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    EndDrawing();
    return result;
}

void PWGLRenderer::BindDeviceProgram(PWRenderProgram *program)
{
    PWGLProgram *p = static_cast<PWGLProgram *>(program);
    if (!p || fNesting == 0)
        return;
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    PWglBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, p->fName);
}

void PWGLRenderer::UnbindDeviceProgram(PWRenderProgram *)
{
    if (fNesting == 0 || !(fExtensionBits & kPWGLFragmentProgram))
        return;
    PWglBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
}

// ---- render to texture ----

void PWGLRenderer::BeginRenderToTexture(const int32_t size[2], int32_t textureId, uint32_t options)
{
    const int32_t fw = fFrame.right - fFrame.left, fh = fFrame.bottom - fFrame.top;
    const int32_t w = size[0] < fw ? size[0] : fw, h = size[1] < fh ? size[1] : fh;
    const int32_t x = fFrame.left > 0 ? fFrame.left : 0, y = fFrame.top > 0 ? fFrame.top : 0;
    BeginRenderTarget(x, y, w, h, textureId, options);
    // The frame buffer is read bottom-up.
    Scale(kPWStackCamera, 1.0f, -1.0f, 1.0f);
}

void PWGLRenderer::EndRenderToTexture()
{
    PWGLTexture *t = static_cast<PWGLTexture *>(BindTexture(fRTTextureId, 0));
    if (t && t->fName && fNesting > 0) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, t->fWidth);
        const int32_t bh = fBounds.bottom - fBounds.top;
        glCopyTexSubImage2D(t->fTarget, 0, 0, 0, fRTX, bh - fRTY - fRTHeight, fRTWidth, fRTHeight);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    UnbindTexture(0);
    PWRenderer::EndRenderToTexture();
}

// ---- read-back ----

int PWGLRenderer::ReadPixels(PWPixMap *dest, const PWRect *source, const PWRect *destRect)
{
    if (!dest || !dest->pixels || dest->depth != 32 || !BeginDrawing(0))
        return kPWErrPixelFormat;
    // Only what lies inside the pixel map is written.
    PWRect d = *destRect;
    int32_t sx = source->left > 0 ? source->left : 0;
    int32_t sy = fBounds.bottom - fBounds.top - source->bottom;
    if (d.left < 0) {
        sx -= d.left;
        d.left = 0;
    }
    if (d.top < 0)
        d.top = 0;
    if (d.right > dest->width)
        d.right = dest->width;
    if (d.bottom > dest->height) {
        sy += d.bottom - dest->height;
        d.bottom = dest->height;
    }
    if (sy < 0)
        sy = 0;
    int result = 0;
    if (d.right > d.left && d.bottom > d.top) {
        glFinish();
        DrainErrors();
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, dest->rowBytes / 4);
        glReadPixels(sx, sy, d.right - d.left, d.bottom - d.top, GL_BGRA, GL_UNSIGNED_BYTE,
                     dest->PixelAddress(d.left, d.top));
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (HadError())
            result = kPWErrPixelFormat;
        else
            FlipPixMapVertically(dest, &d);
    }
    EndDrawing();
    return result;
}

// ---- buffers and drawing ----

GLenum PWGLRenderer::PrimitiveMode(int32_t type)
{
    switch (type) {
    case kPWLineStrip: return GL_LINE_STRIP;
    case kPWLineList: return GL_LINES;
    case kPWTriangleStrip: return GL_TRIANGLE_STRIP;
    case kPWTriangleFan: return GL_TRIANGLE_FAN;
    case kPWTriangleList: return GL_TRIANGLES;
    default: return GL_POINTS;
    }
}

static GLenum BufferTarget(const PWRenderBuffer *b)
{
    return (b->fFormat & (kPWVtxIndex16 | kPWVtxIndex32)) ? GL_ELEMENT_ARRAY_BUFFER_ARB : GL_ARRAY_BUFFER_ARB;
}

int PWGLRenderer::CreateDeviceBuffer(PWRenderBuffer *buffer)
{
    PWGLBuffer *b = static_cast<PWGLBuffer *>(buffer);
    if (!b || (b->fFormat & kPWVtxSystemMemory))
        return 0;
    if (!(fExtensionBits & kPWGLVertexBufferObject) || !BeginDrawing(0))
        return kPWErrOpenGL;
    b->fUsage = (b->fFormat & kPWVtxDynamic) ? GL_DYNAMIC_DRAW_ARB : GL_STATIC_DRAW_ARB;
    b->fTarget = BufferTarget(b);
    DrainErrors();
    PWglGenBuffersARB(1, &b->fName);
    b->fOwner = wglGetCurrentContext();
    PWglBindBufferARB(b->fTarget, b->fName);
    PWglBufferDataARB(b->fTarget, b->fByteSize, nullptr, b->fUsage);
    PWglBindBufferARB(b->fTarget, 0);
    int result = 0;
    if (b->fName == 0 || HadError()) {
        b->ReleaseDeviceObject();
        result = kPWErrOpenGL;
    }
    EndDrawing();
    return result;
}

void PWGLRenderer::MapBuffer(PWRenderBuffer *buffer)
{
    PWGLBuffer *b = static_cast<PWGLBuffer *>(buffer);
    if (!b->fName || !(b->fFormat & kPWVtxDynamic) || !BeginDrawing(0))
        return;
    PWglBindBufferARB(b->fTarget, b->fName);
    PWglBufferDataARB(b->fTarget, b->fByteSize, nullptr, b->fUsage);
    void *p = PWglMapBufferARB(b->fTarget, GL_WRITE_ONLY_ARB);
    PWglBindBufferARB(b->fTarget, 0);
    if (p)
        b->fWritePointer = static_cast<uint8_t *>(p);
    EndDrawing();
}

void PWGLRenderer::UnmapBuffer(PWRenderBuffer *buffer)
{
    PWGLBuffer *b = static_cast<PWGLBuffer *>(buffer);
    if (!b->fName || !BeginDrawing(0))
        return;
    PWglBindBufferARB(b->fTarget, b->fName);
    if (b->fFormat & kPWVtxDynamic)
        PWglUnmapBufferARB(b->fTarget);
    else if (b->fWritePointer)
        PWglBufferDataARB(b->fTarget, (GLsizeiptrARB)b->fStride * b->fCount, b->fWritePointer, b->fUsage);
    PWglBindBufferARB(b->fTarget, 0);
    EndDrawing();
}

void PWGLRenderer::BindBuffer(PWRenderBuffer *buffer, int32_t stride, bool partOfSet)
{
    PWGLBuffer *b = static_cast<PWGLBuffer *>(buffer);
    if (!b || fNesting == 0)
        return;
    const GLsizei step = stride > 0 ? stride : b->fStep;
    const GLenum target = BufferTarget(b);
    const uint8_t *base = nullptr;
    const bool vbo = (fExtensionBits & kPWGLVertexBufferObject) != 0;
    if ((b->fFormat & kPWVtxSystemMemory) || !b->fName) {
        if (vbo)
            PWglBindBufferARB(target, 0);
        base = b->fSystemMemory;
    } else {
        PWglBindBufferARB(target, b->fName);
    }
    if (target == GL_ELEMENT_ARRAY_BUFFER_ARB)
        return;
    auto field = [&](int which) { return base + b->FieldOffset(which); };
    if (b->FieldOffset(PWRenderBuffer::kPosition) >= 0) {
        glVertexPointer((b->fFormat & kPWVtxXYZ) ? 3 : 2, GL_FLOAT, step, field(PWRenderBuffer::kPosition));
        glEnableClientState(GL_VERTEX_ARRAY);
    } else if (!partOfSet) {
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    if (b->FieldOffset(PWRenderBuffer::kColour) >= 0) {
        glColorPointer(4, GL_UNSIGNED_BYTE, step, field(PWRenderBuffer::kColour));
        glEnableClientState(GL_COLOR_ARRAY);
    } else if (!partOfSet) {
        glDisableClientState(GL_COLOR_ARRAY);
    }
    if (b->FieldOffset(PWRenderBuffer::kNormal) >= 0) {
        glNormalPointer(GL_FLOAT, step, field(PWRenderBuffer::kNormal));
        glEnableClientState(GL_NORMAL_ARRAY);
    } else if (!partOfSet) {
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    const bool multi = (fExtensionBits & kPWGLMultitexture) != 0;
    for (int unit = 0; unit < 4; unit++) {
        if (unit > 0 && !multi)
            break;
        const bool has = b->FieldOffset(PWRenderBuffer::kTex0) >= 0 && (unit == 0 || b->fStageSets[unit - 1] != -1);
        if (!has && partOfSet)
            continue;
        if (multi)
            PWglClientActiveTextureARB(GL_TEXTURE0 + unit);
        if (has) {
            glTexCoordPointer(2, GL_FLOAT, step, field(PWRenderBuffer::kTex0));
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        } else {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    if (multi)
        PWglClientActiveTextureARB(GL_TEXTURE0);
}

void PWGLRenderer::UnbindBuffer(PWRenderBuffer *buffer)
{
    if (buffer && fNesting > 0 && (fExtensionBits & kPWGLVertexBufferObject))
        PWglBindBufferARB(BufferTarget(buffer), 0);
}

void PWGLRenderer::BindStreamSet(PWRenderStreamSet *set)
{
    if (!set || fNesting == 0)
        return;
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    for (int member = 0; member < 4; member++) {
        if (PWRenderBuffer *b = UploadedBuffer(set->fIds[member]))
            BindBuffer(b, 0, true);
    }
}

void PWGLRenderer::UnbindStreamSet(PWRenderStreamSet *set)
{
    if (!set || fNesting == 0)
        return;
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    const bool multi = (fExtensionBits & kPWGLMultitexture) != 0;
    for (int unit = multi ? 2 : 0; unit >= 0; unit--) {
        if (multi)
            PWglClientActiveTextureARB(GL_TEXTURE0 + unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (multi)
        PWglBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void PWGLRenderer::DrawPrimitives(int32_t type, int32_t first, int32_t count, int32_t, bool outline)
{
    if (count < 1 || fNesting == 0)
        return;
    CommitMatrices();
    const GLenum mode = PrimitiveMode(type);
    const bool filled = type == kPWTriangleStrip || type == kPWTriangleFan || type == kPWTriangleList;
    if (outline && filled && fStencilRef > 255) {
        glClear(GL_STENCIL_BUFFER_BIT);
        fStencilRef = 1;
    }
    if (outline && (type == kPWTriangleStrip || type == kPWTriangleFan)) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, fStencilRef, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    glDrawArrays(mode, first, count);
    if (outline && filled) {
        // The edges again as smooth lines, only outside what was just filled.
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_NOTEQUAL, fStencilRef, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glLineWidth(1.4f);
        glEnable(GL_LINE_SMOOTH);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glDepthMask(GL_FALSE);
        glDrawArrays(mode, first, count);
        glDepthMask(GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_STENCIL_TEST);
        glLineWidth(1.0f);
        fLineWidth = 1.0f;
        fStencilRef++;
    }
}

void PWGLRenderer::DrawIndexed(int32_t type, int32_t indexId, int32_t count)
{
    if (fNesting == 0)
        return;
    CommitMatrices();
    PWRenderBuffer *indices = GetBufferResource(indexId);
    if (!indices || (!fVertexBuffer && !fStreamSet))
        return;
    GLenum elementType;
    if (indices->fFormat & kPWVtxIndex32)
        elementType = GL_UNSIGNED_INT;
    else if (indices->fFormat & kPWVtxIndex16)
        elementType = GL_UNSIGNED_SHORT;
    else
        return;
    if (count < 1)
        count = indices->fCount;
    const int32_t end = fVertexBuffer ? fVertexBuffer->fCount : fStreamSet->fMinCount;
    PWRenderBuffer *bound = BindIndexBuffer(indexId, 0);
    if (!bound)
        return;
    PWGLBuffer *b = static_cast<PWGLBuffer *>(bound);
    const void *at = (b->fFormat & kPWVtxSystemMemory) || !b->fName ? b->fSystemMemory : nullptr;
    PWglDrawRangeElements(PrimitiveMode(type), 0, end > 0 ? (GLuint)(end - 1) : 0, count, elementType, at);
    UnbindIndexBuffer();
}

int PWGLRenderer::DrawCachedGeometry(int32_t id, float opacity)
{
    CommitMatrices();
    const GLuint name = DisplayListName(id);
    if (!name)
        return kPWErrFileNotFound;
    if (fNesting == 0)
        return kPWErrGLDraw;
    DrainErrors();
    if (opacity >= 0.0f) {
        glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
        PWglBlendColor(0.0f, 0.0f, 0.0f, opacity);
    } else {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glCallList(name);
    if (opacity > 0.0f)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    return HadError() ? kPWErrGLDraw : 0;
}
