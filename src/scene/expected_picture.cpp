#include "scene/expected_picture.h"

#include <math.h>
#include <stdio.h>

#include "scene/scene_lighting.h"
#include "scene/sphere_field.h"
#include "state/scene_constants.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNearPlane = 1.5;
// Rounding to 8 bits and the rasteriser's own rounding of a colour.
constexpr int kChannelSlack = 2;
// A probe's neighbours this many pixels away must see the same sphere.
constexpr double kFootprint = 1.0;
constexpr int kDirections = 8;

struct Vec {
    double x, y, z;
};

Vec add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec scale(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec unit(Vec a) { return scale(a, 1.0 / sqrt(dot(a, a))); }
double angleBetween(Vec a, Vec b) {
    const double c = dot(unit(a), unit(b));
    return acos(c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c));
}

struct Sphere {
    Vec centre;
    float color[3];
};

struct Frame {
    double width, height;
    double aspectX, aspectY;
    double innerRadius;  // the tessellated sphere holds at least this ball
    double facetAngle;   // a facet's vertex normals lie this far apart at most
    double latitudeStep, longitudeStep;
    Sphere spheres[kSphereCount];
};

// The eye-space centres and colours of the 61 spheres, as the sphere field
// places them: the rings turned about the line of sight.
void placeSpheres(const PictureView& view, Frame* frame) {
    frame->spheres[0].centre = {0.0, 0.0, view.state.centerDepth};
    hueColor(view.state.huePhase, frame->spheres[0].color);
    const float angles[3] = {view.state.ringAngle1, view.state.ringAngle2, view.state.ringAngle3};
    for (int ring = 0; ring < kRingCount; ++ring) {
        const double turn = angles[ring] * kPi / 180.0;
        for (int i = 0; i < kSpheresPerRing; ++i) {
            float x, y;
            ringSpherePlace(i, &x, &y);
            Sphere& sphere = frame->spheres[1 + ring * kSpheresPerRing + i];
            sphere.centre = {x * cos(turn) - y * sin(turn), x * sin(turn) + y * cos(turn),
                             -(double)kRingDepths[ring]};
            hueColor(i / 20.0, sphere.color);
        }
    }
}

// The eye-space direction through a window point, under the plain frustum.
Vec rayThrough(const Frame& frame, double x, double y) {
    const double ndcX = 2.0 * x / frame.width - 1.0;
    const double ndcY = 2.0 * y / frame.height - 1.0;
    return unit({ndcX * frame.aspectX, ndcY * frame.aspectY, -kNearPlane});
}

void project(const Frame& frame, Vec point, double* x, double* y) {
    const double ndcX = kNearPlane * point.x / -point.z / frame.aspectX;
    const double ndcY = kNearPlane * point.y / -point.z / frame.aspectY;
    *x = (ndcX + 1.0) * 0.5 * frame.width;
    *y = (ndcY + 1.0) * 0.5 * frame.height;
}

// How a ray meets one sphere: its distance from the centre, and where it
// enters the true sphere.
struct Meeting {
    double miss;   // the ray's distance from the centre
    double enter;  // along the ray; only when miss <= radius
    bool ahead;
};

Meeting meet(Vec ray, const Sphere& sphere) {
    const double along = dot(ray, sphere.centre);
    const double miss2 = dot(sphere.centre, sphere.centre) - along * along;
    Meeting m;
    m.miss = sqrt(miss2 > 0.0 ? miss2 : 0.0);
    m.ahead = along > 0.0;
    const double r2 = kSphereRadius * kSphereRadius - miss2;
    m.enter = along - sqrt(r2 > 0.0 ? r2 : 0.0);
    return m;
}

// The sphere a ray surely shows (-1: the background for sure, -2: cannot
// tell, near a silhouette of the tessellated spheres).
int sphereSeen(const Frame& frame, Vec ray) {
    int nearest = -1;
    double nearestEnter = 0.0;
    for (int i = 0; i < kSphereCount; ++i) {
        const Meeting m = meet(ray, frame.spheres[i]);
        if (m.ahead && m.miss <= frame.innerRadius && (nearest < 0 || m.enter < nearestEnter)) {
            nearest = i;
            nearestEnter = m.enter;
        }
    }
    for (int i = 0; i < kSphereCount; ++i) {
        if (i == nearest) {
            continue;
        }
        const Meeting m = meet(ray, frame.spheres[i]);
        // In front of the seen surface, or close behind it: which of the
        // two facets wins the depth test is the tessellation's business.
        if (m.ahead && m.miss <= kSphereRadius &&
            (nearest < 0 || m.enter < nearestEnter + kSphereRadius)) {
            return -2;
        }
    }
    return nearest;
}

// The same answer at the pixel's centre and at its neighbours around.
int sphereSeenAround(const Frame& frame, double x, double y) {
    const int seen = sphereSeen(frame, rayThrough(frame, x, y));
    const double offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& offset : offsets) {
        const Vec ray =
            rayThrough(frame, x + offset[0] * kFootprint, y + offset[1] * kFootprint);
        if (sphereSeen(frame, ray) != seen) {
            return -2;
        }
    }
    return seen;
}

int toByte(double value, int slack) {
    double v = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    int b = (int)floor(v * 255.0 + 0.5) + slack;
    return b < 0 ? 0 : (b > 255 ? 255 : b);
}

double coneLow(double angle, double halfAngle) {
    const double a = angle + halfAngle;
    return a >= kPi / 2 ? 0.0 : cos(a);
}
double coneHigh(double angle, double halfAngle) {
    const double a = angle - halfAngle;
    return a <= 0.0 ? 1.0 : (a >= kPi / 2 ? 0.0 : cos(a));
}

// The range of the lighting equation (emission, scene and light ambient,
// diffuse, specular with a non-local viewer) over every normal within
// spread of normal: the tessellation's vertex normals around the point,
// between which the smooth shading interpolates.
void litRange(const float color[3], Vec normal, double spread, int low[3], int high[3]) {
    const Vec light = unit({kLightPosition[0], kLightPosition[1], kLightPosition[2]});
    const Vec halfway = unit(add(light, {0.0, 0.0, 1.0}));
    const double toLight = angleBetween(normal, light);
    const double toHalfway = angleBetween(normal, halfway);
    const double diffuseLow = coneLow(toLight, spread);
    const double diffuseHigh = coneHigh(toLight, spread);
    // The specular term is there only where the normal faces the light.
    const double specularLow =
        diffuseLow > 0.0 ? pow(coneLow(toHalfway, spread), kMaterialShininess) : 0.0;
    const double specularHigh =
        diffuseHigh > 0.0 ? pow(coneHigh(toHalfway, spread), kMaterialShininess) : 0.0;
    const double specular = kLightSpecular * kMaterialSpecular;
    for (int c = 0; c < 3; ++c) {
        const double base = kMaterialEmission + (kSceneAmbient + kLightAmbient) * color[c];
        low[c] = toByte(base + kLightDiffuse * color[c] * diffuseLow + specular * specularLow,
                        -kChannelSlack);
        high[c] = toByte(base + kLightDiffuse * color[c] * diffuseHigh + specular * specularHigh,
                         kChannelSlack);
    }
}

bool insideWindow(const Frame& frame, double x, double y) {
    return x >= 1.0 + kFootprint && y >= 1.0 + kFootprint && x <= frame.width - 1.0 - kFootprint &&
           y <= frame.height - 1.0 - kFootprint;
}

bool underText(const PictureView& view, int x, int y) {
    return x >= view.textLeft && x < view.textRight && y >= view.textBottom && y < view.textTop;
}

bool centreProbe(const PictureView& view, const Frame& frame, int index, PictureProbe* probe) {
    const Sphere& sphere = frame.spheres[index];
    double cx, cy;
    project(frame, sphere.centre, &cx, &cy);
    const int px = (int)floor(cx);
    const int py = (int)floor(cy);
    if (!insideWindow(frame, px + 0.5, py + 0.5) || underText(view, px, py) ||
        sphereSeenAround(frame, px + 0.5, py + 0.5) != index) {
        return false;
    }
    probe->kind = ProbeKind::sphereCentre;
    probe->sphere = index;
    probe->x = px;
    probe->y = py;
    if (view.lowColor) {
        // Unlit and flat: the current colour, which equals the material's.
        for (int c = 0; c < 3; ++c) {
            probe->low[c] = toByte(sphere.color[c], -kChannelSlack);
            probe->high[c] = toByte(sphere.color[c], kChannelSlack);
        }
        return true;
    }
    // The normal where the pixel's ray meets the true sphere, and how far
    // the normals of its neighbourhood and of the facets' vertices reach.
    const auto normalAt = [&](double x, double y) {
        const Vec ray = rayThrough(frame, x, y);
        const Meeting m = meet(ray, sphere);
        return unit(add(scale(ray, m.enter), scale(sphere.centre, -1.0)));
    };
    const Vec normal = normalAt(px + 0.5, py + 0.5);
    double footprint = 0.0;
    // OpenGL samples the pixel's centre; a quarter pixel around it allows
    // for the rasteriser's snapping of the vertices.
    const double corners[4][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
    for (const auto& corner : corners) {
        const double a = angleBetween(normal, normalAt(px + corner[0], py + corner[1]));
        footprint = a > footprint ? a : footprint;
    }
    // A facet's longitude step shrinks towards the sphere's poles (its axis
    // is the line of sight).
    const double polar = angleBetween(normal, {0.0, 0.0, 1.0});
    double widest = sin(polar + frame.latitudeStep);
    widest = polar + frame.latitudeStep >= kPi / 2 ? 1.0 : widest;
    const double facet = hypot(frame.longitudeStep * widest, frame.latitudeStep);
    litRange(sphere.color, normal, facet + footprint, probe->low, probe->high);
    return true;
}

bool backgroundProbe(const PictureView& view, const Frame& frame, int index,
                     PictureProbe* probe) {
    const Sphere& sphere = frame.spheres[index];
    double cx, cy;
    project(frame, sphere.centre, &cx, &cy);
    for (int d = 0; d < kDirections; ++d) {
        const double angle = 2.0 * kPi * d / kDirections;
        const double ux = cos(angle);
        const double uy = sin(angle);
        // Out from the centre until the ray misses the true sphere, then
        // two pixels more.
        double step = 0.0;
        const double limit = frame.width + frame.height;
        while (step < limit) {
            const Meeting m = meet(rayThrough(frame, cx + ux * step, cy + uy * step), sphere);
            if (m.miss > kSphereRadius) {
                break;
            }
            step += 1.0;
        }
        const int px = (int)floor(cx + ux * (step + 2.0));
        const int py = (int)floor(cy + uy * (step + 2.0));
        if (!insideWindow(frame, px + 0.5, py + 0.5) || underText(view, px, py) ||
            sphereSeenAround(frame, px + 0.5, py + 0.5) != -1) {
            continue;
        }
        probe->kind = ProbeKind::background;
        probe->sphere = index;
        probe->x = px;
        probe->y = py;
        for (int c = 0; c < 3; ++c) {
            probe->low[c] = 0;
            probe->high[c] = kChannelSlack;
        }
        return true;
    }
    return false;
}

}  // namespace

int expectPicture(const PictureView& view, PictureProbe* probes, int capacity) {
    static Frame frame;
    frame.width = view.width;
    frame.height = view.height;
    const int shorter = view.width < view.height ? view.width : view.height;
    frame.aspectX = (float)view.width / (float)shorter;
    frame.aspectY = (float)view.height / (float)shorter;
    frame.longitudeStep = 2.0 * kPi / (view.slices > 0 ? view.slices : 1);
    frame.latitudeStep = kPi / (view.stacks > 0 ? view.stacks : 1);
    // Every facet's vertices lie on the sphere within this angle of each
    // other, so its plane is no nearer the centre than r cos(angle).
    frame.facetAngle = hypot(frame.longitudeStep, frame.latitudeStep);
    frame.innerRadius =
        frame.facetAngle < kPi / 2 ? kSphereRadius * cos(frame.facetAngle) : 0.0;
    placeSpheres(view, &frame);
    int count = 0;
    for (int i = 0; i < kSphereCount && count < capacity; ++i) {
        if (centreProbe(view, frame, i, &probes[count])) {
            ++count;
        }
        if (count < capacity && backgroundProbe(view, frame, i, &probes[count])) {
            ++count;
        }
    }
    return count;
}

void describeSphere(int sphere, char* text, size_t size) {
    if (sphere == 0) {
        snprintf(text, size, "the centre sphere");
    } else {
        snprintf(text, size, "sphere %d of ring %d", (sphere - 1) % kSpheresPerRing,
                 (sphere - 1) / kSpheresPerRing + 1);
    }
}

void statusTextOrigin(int width, int height, double* x, double* y) {
    // Normalised device coordinates (-0.95, -0.95).
    *x = 0.025 * width;
    *y = 0.025 * height;
}
