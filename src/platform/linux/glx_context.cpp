// The X11 driver's OpenGL through GLX; x11_driver.cpp keeps the connection,
// its error traps and the windows (glx_context.h).
#include "platform/linux/glx_context.h"

#include <GL/gl.h>
#include <GL/glxext.h>
#include <string.h>

#include "platform/linux/x11_connection.h"

namespace layer {
namespace {

constexpr int kMaxContexts = 16;
constexpr int kMaxFormats = 1024;

struct Format {
    GLXFBConfig config;
    PIXELFORMATDESCRIPTOR descriptor;
};

struct GlxState {
    PFNGLXCREATECONTEXTATTRIBSARBPROC createContextAttribs;  // null without the extension
    bool hasProfileAttrib;
    PFNGLXSWAPINTERVALEXTPROC swapIntervalEXT;
    PFNGLXSWAPINTERVALMESAPROC swapIntervalMESA;
    PFNGLXSWAPINTERVALSGIPROC swapIntervalSGI;
    PFNGLXGETSWAPINTERVALMESAPROC getSwapIntervalMESA;
    const char* swapControl;  // the extension that set the last interval; null: none could
    bool swapIntervalSet;     // and the drawable took it

    int formatCount;
    Format formats[kMaxFormats];
    GlxContext contexts[kMaxContexts];
};

GlxState glx;

int lowestBit(unsigned long mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

BYTE byteOf(int value) {
    return value < 0 ? 0 : value > 255 ? 255 : BYTE(value);
}

int configAttribute(GLXFBConfig config, int attribute) {
    int value = 0;
    if (glXGetFBConfigAttrib(x11Display(), config, attribute, &value) != Success)
        return 0;
    return value;
}

void describeConfig(GLXFBConfig config, const XVisualInfo* visual, PIXELFORMATDESCRIPTOR* pfd) {
    memset(pfd, 0, sizeof *pfd);
    pfd->nSize = sizeof *pfd;
    pfd->nVersion = 1;
    pfd->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    if (configAttribute(config, GLX_DOUBLEBUFFER))
        pfd->dwFlags |= PFD_DOUBLEBUFFER;
    if (configAttribute(config, GLX_STEREO))
        pfd->dwFlags |= PFD_STEREO;
    pfd->iPixelType = PFD_TYPE_RGBA;
    int red = configAttribute(config, GLX_RED_SIZE);
    int green = configAttribute(config, GLX_GREEN_SIZE);
    int blue = configAttribute(config, GLX_BLUE_SIZE);
    int alpha = configAttribute(config, GLX_ALPHA_SIZE);
    pfd->cColorBits = byteOf(red + green + blue);
    pfd->cRedBits = byteOf(red);
    pfd->cGreenBits = byteOf(green);
    pfd->cBlueBits = byteOf(blue);
    pfd->cAlphaBits = byteOf(alpha);
    if (visual) {
        pfd->cRedShift = byteOf(lowestBit(visual->red_mask));
        pfd->cGreenShift = byteOf(lowestBit(visual->green_mask));
        pfd->cBlueShift = byteOf(lowestBit(visual->blue_mask));
        if (alpha > 0) {
            unsigned long all =
                visual->depth >= int(8 * sizeof(unsigned long)) ? ~0ul : (1ul << visual->depth) - 1;
            unsigned long rest = all & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
            // Visuals without room for alpha keep it above the colour bits.
            pfd->cAlphaShift = byteOf(rest ? lowestBit(rest) : red + green + blue);
        }
    }
    int accumRed = configAttribute(config, GLX_ACCUM_RED_SIZE);
    int accumGreen = configAttribute(config, GLX_ACCUM_GREEN_SIZE);
    int accumBlue = configAttribute(config, GLX_ACCUM_BLUE_SIZE);
    int accumAlpha = configAttribute(config, GLX_ACCUM_ALPHA_SIZE);
    pfd->cAccumBits = byteOf(accumRed + accumGreen + accumBlue + accumAlpha);
    pfd->cAccumRedBits = byteOf(accumRed);
    pfd->cAccumGreenBits = byteOf(accumGreen);
    pfd->cAccumBlueBits = byteOf(accumBlue);
    pfd->cAccumAlphaBits = byteOf(accumAlpha);
    pfd->cDepthBits = byteOf(configAttribute(config, GLX_DEPTH_SIZE));
    pfd->cStencilBits = byteOf(configAttribute(config, GLX_STENCIL_SIZE));
    pfd->cAuxBuffers = byteOf(configAttribute(config, GLX_AUX_BUFFERS));
    pfd->iLayerType = PFD_MAIN_PLANE;
}

// The FBConfigs that can draw to a window in RGBA, in the server's order.
// Multisampled ones are left out: a pixel format descriptor cannot say so.
void loadFormats() {
    glx.formatCount = 0;
    int major = 0, minor = 0;
    if (!glXQueryVersion(x11Display(), &major, &minor) || (major == 1 && minor < 3))
        return;
    if (!x11Alive())
        return;
    int configCount = 0;
    GLXFBConfig* configs = glXGetFBConfigs(x11Display(), x11Screen(), &configCount);
    if (!configs)
        return;
    if (!x11Alive()) {
        XFree(configs);
        return;
    }
    XVisualInfo pattern;
    pattern.screen = x11Screen();
    int visualCount = 0;
    XVisualInfo* visuals = XGetVisualInfo(x11Display(), VisualScreenMask, &pattern, &visualCount);
    for (int i = 0; i < configCount && glx.formatCount < kMaxFormats; ++i) {
        GLXFBConfig config = configs[i];
        if (!(configAttribute(config, GLX_RENDER_TYPE) & GLX_RGBA_BIT))
            continue;
        if (!(configAttribute(config, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT))
            continue;
        if (configAttribute(config, GLX_SAMPLE_BUFFERS) > 0)
            continue;
        VisualID visualId = VisualID(configAttribute(config, GLX_VISUAL_ID));
        if (visualId == 0)
            continue;
        const XVisualInfo* visual = nullptr;
        for (int v = 0; v < visualCount; ++v)
            if (visuals[v].visualid == visualId)
                visual = &visuals[v];
        if (!visual)
            continue;
        Format& format = glx.formats[glx.formatCount++];
        format.config = config;
        describeConfig(config, visual, &format.descriptor);
    }
    if (visuals)
        XFree(visuals);
    XFree(configs);
}

void loadExtensions() {
    const char* extensions = glXQueryExtensionsString(x11Display(), x11Screen());
    auto address = [](const char* name) {
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
    if (hasExtension(extensions, "GLX_ARB_create_context")) {
        glx.createContextAttribs = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
            address("glXCreateContextAttribsARB"));
        glx.hasProfileAttrib = hasExtension(extensions, "GLX_ARB_create_context_profile");
    }
    if (hasExtension(extensions, "GLX_EXT_swap_control"))
        glx.swapIntervalEXT =
            reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(address("glXSwapIntervalEXT"));
    if (hasExtension(extensions, "GLX_MESA_swap_control")) {
        glx.swapIntervalMESA =
            reinterpret_cast<PFNGLXSWAPINTERVALMESAPROC>(address("glXSwapIntervalMESA"));
        glx.getSwapIntervalMESA =
            reinterpret_cast<PFNGLXGETSWAPINTERVALMESAPROC>(address("glXGetSwapIntervalMESA"));
    }
    if (hasExtension(extensions, "GLX_SGI_swap_control"))
        glx.swapIntervalSGI =
            reinterpret_cast<PFNGLXSWAPINTERVALSGIPROC>(address("glXSwapIntervalSGI"));
}

// Quirk: glXUseXFont compiles a glyph without ink (the space) as a glBitmap
// with no bitmap, and Mesa's display lists drop the advance of such a
// bitmap, so "a b" would print as "ab". Those lists get a blank one-pixel
// bitmap that carries the advance instead.
void fixBlankGlyphs(const XFontStruct* font, DWORD first, DWORD count, DWORD listBase) {
    // Four bytes: enough for one row at any unpack alignment.
    static const GLubyte blank[4] = {0, 0, 0, 0};
    for (DWORD i = 0; i < count; ++i) {
        DWORD code = first + i;
        unsigned row = code >> 8, column = code & 0xff;
        if (row < font->min_byte1 || row > font->max_byte1 || column < font->min_char_or_byte2 ||
            column > font->max_char_or_byte2) {
            continue;
        }
        const XCharStruct* glyph = &font->min_bounds;
        if (font->per_char) {
            unsigned columns = font->max_char_or_byte2 - font->min_char_or_byte2 + 1;
            glyph = &font->per_char[(row - font->min_byte1) * columns +
                                    (column - font->min_char_or_byte2)];
        }
        bool inked = glyph->rbearing > glyph->lbearing && glyph->ascent + glyph->descent > 0;
        if (inked || glyph->width == 0)
            continue;
        glNewList(listBase + i, GL_COMPILE);
        glBitmap(1, 1, 0.0f, 0.0f, GLfloat(glyph->width), 0.0f, blank);
        glEndList();
    }
}

}  // namespace

GlxContext* createGlxContext(int format) {
    if (failIfX11Gone("Creating the OpenGL context"))
        return nullptr;
    GlxContext* slot = nullptr;
    for (GlxContext& context : glx.contexts)
        if (!context.inUse) {
            slot = &context;
            break;
        }
    if (!slot) {
        fail(ERROR_NOT_ENOUGH_QUOTA, nullptr);
        return nullptr;
    }
    GLXFBConfig config = glx.formats[format - 1].config;
    GLXContext context = nullptr;
    if (glx.createContextAttribs) {
        const int profile[] = {GLX_CONTEXT_PROFILE_MASK_ARB,
                               GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, None};
        const int plain[] = {None};
        if (!beginX11Trap("Creating the OpenGL context"))
            return nullptr;
        context = glx.createContextAttribs(x11Display(), config, nullptr, True,
                                           glx.hasProfileAttrib ? profile : plain);
        // A refusal here is not final: the older call below may still work.
        if (endX11TrapQuietly())
            context = nullptr;
        if (failIfX11Gone("Creating the OpenGL context"))
            return nullptr;
    }
    if (!context) {
        if (!beginX11Trap("Creating the OpenGL context"))
            return nullptr;
        context = glXCreateNewContext(x11Display(), config, GLX_RGBA_TYPE, nullptr, True);
        if (!endX11Trap("Creating the OpenGL context"))
            return nullptr;
    }
    if (!context) {
        // Direct rendering refused: an indirect context still draws.
        if (!beginX11Trap("Creating the OpenGL context"))
            return nullptr;
        context = glXCreateNewContext(x11Display(), config, GLX_RGBA_TYPE, nullptr, False);
        if (!endX11Trap("Creating the OpenGL context"))
            return nullptr;
    }
    if (!context) {
        fail(ERROR_LAYER_GL, "Creating the OpenGL context: GLX gave none for the pixel format %d.",
             format);
        return nullptr;
    }
    slot->inUse = true;
    slot->context = context;
    slot->format = format;
    return slot;
}

// Sets the chosen swap interval (0 by default: the benchmark measures
// drawing, not the monitor's refresh rate) through the first swap control
// GLX has, and reads back whether the drawable took it.
void applyGlxSwapInterval(Window drawable) {
    int interval = swapIntervalChoice;
    glx.swapControl = nullptr;
    glx.swapIntervalSet = false;
    if (!glx.swapIntervalEXT && !glx.swapIntervalMESA && !glx.swapIntervalSGI)
        return;
    bool set = false;
    if (!beginX11Trap("Setting the swap interval"))
        return;
    if (glx.swapIntervalEXT) {
        glx.swapControl = "GLX_EXT_swap_control";
        glx.swapIntervalEXT(x11Display(), drawable, interval);
        unsigned int value = 0;
        glXQueryDrawable(x11Display(), drawable, GLX_SWAP_INTERVAL_EXT, &value);
        set = int(value) == interval;
    } else if (glx.swapIntervalMESA) {
        glx.swapControl = "GLX_MESA_swap_control";
        set = glx.swapIntervalMESA(unsigned(interval)) == 0 &&
              (!glx.getSwapIntervalMESA || glx.getSwapIntervalMESA() == interval);
    } else {
        // Defined for 1 and up only; 0 is refused.
        glx.swapControl = "GLX_SGI_swap_control";
        set = interval > 0 && glx.swapIntervalSGI(interval) == 0;
    }
    bool refused = endX11TrapQuietly();
    glx.swapIntervalSet = set && !refused && !x11Lost();
}

void deleteGlxContext(GlxContext* context) {
    if (!x11Lost()) {
        if (glXGetCurrentContext() == context->context)
            glXMakeContextCurrent(x11Display(), None, None, nullptr);
        glXDestroyContext(x11Display(), context->context);
        XFlush(x11Display());
        x11ConnectionGone();
    }
    memset(context, 0, sizeof *context);
}

bool useGlxFontBitmaps(DWORD first, DWORD count, DWORD listBase) {
    if (failIfX11Gone("Loading the X font"))
        return false;
    if (!glXGetCurrentContext()) {
        fail(ERROR_LAYER_GL, "Making font lists: no OpenGL context is current.");
        return false;
    }
    // The server's own core font; any font if it lacks that one.
    static const char* const names[] = {"fixed", "*"};
    XFontStruct* font = nullptr;
    for (const char* name : names) {
        if (!beginX11Trap("Loading the X font"))
            return false;
        font = XLoadQueryFont(x11Display(), name);
        if (!endX11Trap("Loading the X font")) {
            if (x11Lost())
                return false;
            if (font)
                XFreeFont(x11Display(), font);
            font = nullptr;
            continue;
        }
        if (font)
            break;
    }
    if (!font) {
        fail(ERROR_LAYER_WINDOW_SYSTEM, "Loading the X font: the server has no font.");
        return false;
    }
    if (!beginX11Trap("Making font lists"))
        return false;
    glXUseXFont(font->fid, int(first), int(count), int(listBase));
    bool done = endX11Trap("Making font lists");
    if (done)
        fixBlankGlyphs(font, first, count, listBase);
    if (!x11Lost())
        XFreeFont(x11Display(), font);
    return done;
}

void loadGlx() {
    memset(&glx, 0, sizeof glx);
    if (x11Alive())
        loadExtensions();
    if (x11Alive())
        loadFormats();
}

void unloadGlx() {
    if (x11Display() && !x11Lost()) {
        glXMakeContextCurrent(x11Display(), None, None, nullptr);
        for (GlxContext& context : glx.contexts)
            if (context.inUse)
                glXDestroyContext(x11Display(), context.context);
    }
    glx.formatCount = 0;
    memset(glx.contexts, 0, sizeof glx.contexts);
}

int glxFormatCount() {
    return glx.formatCount;
}

void describeGlxFormat(int format, PIXELFORMATDESCRIPTOR* descriptor) {
    *descriptor = glx.formats[format - 1].descriptor;
}

XVisualInfo* glxFormatVisual(int format) {
    XVisualInfo* visual = glXGetVisualFromFBConfig(x11Display(), glx.formats[format - 1].config);
    if (!visual)
        fail(ERROR_INVALID_PIXEL_FORMAT, "The pixel format %d has no X visual.", format);
    return visual;
}

bool makeGlxCurrent(Window drawable, GlxContext* context) {
    if (!drawable && !context) {
        glXMakeContextCurrent(x11Display(), None, None, nullptr);
        return true;
    }
    if (!beginX11Trap("Making the OpenGL context current"))
        return false;
    Bool done = glXMakeContextCurrent(x11Display(), drawable, drawable, context->context);
    if (!endX11Trap("Making the OpenGL context current"))
        return false;
    if (!done) {
        fail(ERROR_LAYER_GL, "Making the OpenGL context current: GLX refused.");
        return false;
    }
    return true;
}

void swapGlxBuffers(Window drawable) {
    glXSwapBuffers(x11Display(), drawable);
}

void* glxProcAddress(const char* name) {
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

void glxServerVersion(int* major, int* minor, const char** vendor) {
    *major = 0;
    *minor = 0;
    glXQueryVersion(x11Display(), major, minor);
    *vendor = glXQueryServerString(x11Display(), x11Screen(), GLX_VENDOR);
}

const char* glxSwapControl() {
    return glx.swapControl;
}

bool glxSwapIntervalSet() {
    return glx.swapIntervalSet;
}

}  // namespace layer
