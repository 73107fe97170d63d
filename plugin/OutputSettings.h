// The fixed settings of the output stage after the room: compressor, two gains
// applied one after the other, then the look-ahead limiter.
#pragma once

namespace OcaOutput
{
constexpr float compThresholdDb = -6.0f;
constexpr float compRatio = 8.0f;
constexpr float compAttackMs = 2.0f;
constexpr float compReleaseMs = 200.0f;
constexpr float makeUpGain = 1.44f;
constexpr float trimGain = 0.5188f;
constexpr double roomRampSeconds = 0.05;
} // namespace OcaOutput
