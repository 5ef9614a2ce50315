// The OpenGL enumeration values that the host's statelets and textures take and give back,
// named once for everyone who writes or reads them (the importer, the statelets, the renderer,
// pelvrml's outline).
#pragma once

namespace sgl_gl {

// Material sides.
inline constexpr int kFront = 0x404;
inline constexpr int kBack = 0x405;
inline constexpr int kFrontAndBack = 0x408;

// Winding of front faces.
inline constexpr int kClockwise = 0x900;
inline constexpr int kCounterClockwise = 0x901;

// Alpha-test functions.
inline constexpr int kNever = 0x200;
inline constexpr int kLess = 0x201;
inline constexpr int kEqual = 0x202;
inline constexpr int kLessOrEqual = 0x203;
inline constexpr int kGreater = 0x204;
inline constexpr int kNotEqual = 0x205;
inline constexpr int kGreaterOrEqual = 0x206;
inline constexpr int kAlways = 0x207;

// Colour tracking of a material.
inline constexpr int kAmbientAndDiffuse = 0x1602;

// Texture image formats.
inline constexpr int kRgb = 0x1907;
inline constexpr int kRgba = 0x1908;
inline constexpr int kLuminance = 0x1909;
inline constexpr int kLuminanceAlpha = 0x190A;

// Texture environments.
inline constexpr int kReplace = 0x1E01;
inline constexpr int kModulate = 0x2100;
inline constexpr int kDecal = 0x2101;

// Texture filters.
inline constexpr int kNearest = 0x2600;
inline constexpr int kLinear = 0x2601;
inline constexpr int kNearestMipmapNearest = 0x2700;
inline constexpr int kLinearMipmapNearest = 0x2701;
inline constexpr int kNearestMipmapLinear = 0x2702;
inline constexpr int kLinearMipmapLinear = 0x2703;

}  // namespace sgl_gl
