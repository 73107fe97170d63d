// The fixed settings of what follows the voice: the room mix, then the output
// stage (a peak compressor, its make-up gain, a trim to the level the limiter
// expects, the look-ahead limiter). The plug-in and the browser build share them.
#pragma once

namespace OcaOutput
{
// The room mix: the dry part dips as the room comes in; both gains glide.
constexpr float roomDryDip = 0.4f;
constexpr float roomWetLevel = 0.9f;
constexpr double roomGainRampSeconds = 0.05;

constexpr float compressorThresholdDb = -6.0f;
constexpr float compressorRatio = 8.0f;
constexpr float compressorAttackMs = 2.0f;
constexpr float compressorReleaseMs = 200.0f;
// Applied one after the other, as two roundings, and must stay so for the
// output to stay the same.
constexpr float compressorMakeup = 1.44f;
constexpr float outputTrim = 0.5188f;
} // namespace OcaOutput
