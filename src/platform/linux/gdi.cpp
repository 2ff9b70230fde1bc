// gdi32: stock objects, pixel formats and the buffer swap.
#include <string.h>

#include "platform/linux/core.h"

using namespace layer;

namespace {

// How well a driver format fits a request; negative when it cannot serve.
int formatScore(const PIXELFORMATDESCRIPTOR& want, const PIXELFORMATDESCRIPTOR& have) {
    // Only these two flags are hard demands, and only when the request sets them; the pixel type
    // must match in any case.
    const DWORD required = want.dwFlags & (PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL);
    if ((have.dwFlags & required) != required || have.iPixelType != want.iPixelType) {
        return -1;
    }
    int score = 0;
    if (!(want.dwFlags & PFD_DOUBLEBUFFER_DONTCARE)) {
        bool wantDouble = want.dwFlags & PFD_DOUBLEBUFFER;
        bool haveDouble = have.dwFlags & PFD_DOUBLEBUFFER;
        if (wantDouble && !haveDouble)
            return -1;
        // The bonuses rank the criteria. The closeness terms below add up to at most 4096 + 2048 +
        // 512 + 256 + 64 = 6976, far under the stereo bonus of 524288, which is half the
        // double-buffer bonus of 1048576. So no gain in bits can outweigh a buffering or stereo
        // match.
        if (wantDouble == haveDouble)
            score += 1 << 20;
    }
    // A missing stereo format is no reason to fail: the best one without
    // stereo is taken instead.
    if (!(want.dwFlags & PFD_STEREO_DONTCARE)) {
        bool wantStereo = want.dwFlags & PFD_STEREO;
        bool haveStereo = have.dwFlags & PFD_STEREO;
        if (wantStereo == haveStereo)
            score += 1 << 19;
    }
    // Enough bits beat too few, and the smallest surplus or shortfall wins. For 24 wanted colour
    // bits at weight 64, 24 scores 4096, 32 scores 4088 and 16 scores -4104.
    auto closeness = [](int wanted, int had, int weight) {
        if (had >= wanted)
            return weight * 64 - (had - wanted);
        return -weight * 64 - (wanted - had);
    };
    score += closeness(want.cColorBits, have.cColorBits, 64);
    if (!(want.dwFlags & PFD_DEPTH_DONTCARE)) {
        score += closeness(want.cDepthBits, have.cDepthBits, 32);
    }
    score += closeness(want.cAlphaBits, have.cAlphaBits, 8);
    score += closeness(want.cStencilBits, have.cStencilBits, 4);
    score += closeness(want.cAccumBits, have.cAccumBits, 1);
    return score;
}

}  // namespace

extern "C" {

HGDIOBJ WINAPI GetStockObject(int i) {
    if (i < 0 || i > 19)
        return nullptr;
    // The + 1 keeps the handle's low part nonzero for index 0, which gives 0x13000001; the value
    // is a tag and points to no object.
    return reinterpret_cast<HGDIOBJ>(uintptr_t(0x13000000) | uintptr_t(i + 1));
}

int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd) {
    if (!findWindowOfDc(hdc))
        return 0;
    if (!ppfd) {
        fail(ERROR_INVALID_PARAMETER, nullptr);
        return 0;
    }
    const Driver* d = activeDriver();
    if (!d)
        return 0;
    int best = 0;
    // Starting at -1 keeps a format that formatScore rejected from ever being taken, and the
    // strict comparison below leaves a tie with the lower format number.
    int bestScore = -1;
    for (int format = 1; format <= d->formatCount(); format++) {
        PIXELFORMATDESCRIPTOR have;
        d->describeFormat(format, &have);
        int score = formatScore(*ppfd, have);
        if (score > bestScore) {
            best = format;
            bestScore = score;
        }
    }
    if (!best)
        fail(ERROR_INVALID_PIXEL_FORMAT, "No pixel format of the display fits the request.");
    return best;
}

int WINAPI DescribePixelFormat(HDC hdc, int iPixelFormat, UINT nBytes,
                               LPPIXELFORMATDESCRIPTOR ppfd) {
    if (!findWindowOfDc(hdc))
        return 0;
    const Driver* d = activeDriver();
    if (!d)
        return 0;
    int count = d->formatCount();
    // A null ppfd asks only for the number of formats, so iPixelFormat is not checked then.
    if (ppfd) {
        if (iPixelFormat < 1 || iPixelFormat > count) {
            fail(ERROR_INVALID_PARAMETER, nullptr);
            return 0;
        }
        // The driver fills a whole local descriptor first, so a caller with a smaller nBytes gets
        // just the leading part and nothing is written beyond its buffer. With a larger nBytes the
        // bytes past the structure stay untouched.
        PIXELFORMATDESCRIPTOR descriptor;
        d->describeFormat(iPixelFormat, &descriptor);
        memcpy(ppfd, &descriptor, nBytes < sizeof descriptor ? nBytes : sizeof descriptor);
    }
    return count;
}

int WINAPI GetPixelFormat(HDC hdc) {
    WindowRecord* record = findWindowOfDc(hdc);
    if (!record)
        return 0;
    // A window without a format returns 0, and the last error tells this case from a format
    // number, which starts at 1.
    if (!pixelFormatOf(record))
        fail(ERROR_INVALID_PIXEL_FORMAT, nullptr);
    return pixelFormatOf(record);
}

BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*) {
    WindowRecord* record = findWindowOfDc(hdc);
    if (!record)
        return FALSE;
    const Driver* d = activeDriver();
    if (!d)
        return FALSE;
    // The range is checked before the driver sees the number, because a driver may index its table
    // with it (the off-screen one reads configs[format - 1]).
    if (format < 1 || format > d->formatCount()) {
        fail(ERROR_INVALID_PIXEL_FORMAT, nullptr);
        return FALSE;
    }
    // A window's pixel format is set once; setting the same one again is
    // harmless.
    if (pixelFormatOf(record)) {
        if (pixelFormatOf(record) == format)
            return TRUE;
        fail(ERROR_INVALID_PIXEL_FORMAT, "The window already has another pixel format.");
        return FALSE;
    }
    // The driver goes first and the record is written only on success, so after a refusal the
    // window still counts as having no format and another can be tried.
    if (!d->setFormat(nativeOf(record), format))
        return FALSE;
    setPixelFormatOf(record, format);
    return TRUE;
}

BOOL WINAPI SwapBuffers(HDC hdc) {
    WindowRecord* record = findWindowOfDc(hdc);
    if (!record)
        return FALSE;
    const Driver* d = activeDriver();
    if (!d)
        return FALSE;
    // Without a format the driver may have no drawable yet; the off-screen driver creates its
    // pbuffer in setFormat.
    if (!pixelFormatOf(record)) {
        fail(ERROR_INVALID_PIXEL_FORMAT, nullptr);
        return FALSE;
    }
    return d->swapBuffers(nativeOf(record)) ? TRUE : FALSE;
}

}  // extern "C"
