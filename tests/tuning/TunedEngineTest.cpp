// The engine under a tuning: the pitch it sounds, which keys it plays, and the
// kind of each slur and register change going by the sounding interval.
#include "Engine.h"
#include "Scala.h"
#include "TuningFiles.h"
#include "VoiceMeasure.h"
#include "VoiceProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using oca::Engine;
using oca::TuningTable;
using voicerig::Voice;
namespace vm = voicemeasure;

namespace {

constexpr int OCARINA = 0, WHISTLE_C = 2;
// Key 60 under equal temperament at A = 440 Hz: the 1/1 of a scale without a mapping.
const double middleC = 440.0 * std::exp2(-9 / 12.0);

TuningTable load(const std::string& scl, const std::string& kbm = "")
{
    TuningTable t;
    std::string error;
    const std::optional<std::string> sclText = scl.empty() ? std::nullopt : std::optional<std::string>(tuningFile(scl));
    const std::optional<std::string> kbmText = kbm.empty() ? std::nullopt : std::optional<std::string>(tuningFile(kbm));
    const bool ok = oca::loadScala(t,
                                   sclText ? std::optional<std::string_view>(*sclText) : std::nullopt,
                                   kbmText ? std::optional<std::string_view>(*kbmText) : std::nullopt, error);
    EXPECT_TRUE(ok) << scl << " " << kbm << ": " << error;
    return t;
}

// A tongued note held for half a second with the breath's pitch rise switched
// off; the sounding frequency from the last 8192 samples.
double heldHz(const TuningTable& t, int note, double expectHz, double tuneA = 440)
{
    Voice v(OCARINA);
    v->setParam("sens", 0);
    v->setParam("tuneA", tuneA);
    v->setTuning(t);
    v->noteOn(note, 0.6);
    const std::vector<float> x = v.render(v.samples(0.5));
    const vm::Spectrum s = vm::spectrum(x, x.size() - 8192, 8192, v.sr());
    return s.peakHz(expectHz * 0.9, expectHz * 1.1);
}

struct PitchCase
{
    const char* name;
    const char* scl;
    const char* kbm;
    int key;        // the host's key; the engine sounds it an octave up
    double hz;      // the tuning's frequency of that key
    double tuneA;
};

class TunedPitch : public testing::TestWithParam<PitchCase>
{
};

TEST_P(TunedPitch, RenderedPitchFollowsTheTuning)
{
    const PitchCase& c = GetParam();
    const TuningTable t = load(c.scl, c.kbm);
    const double want = 2 * c.hz;
    EXPECT_NEAR(vm::cents(heldHz(t, c.key + oca::KEY_SHIFT, want, c.tuneA), want), 0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, TunedPitch,
    testing::Values(
        PitchCase{ "equalA", "12-tet.scl", "", 69, 440, 440 },
        PitchCase{ "equalFollowsTuningA", "12-tet.scl", "", 69, 445, 445 },
        PitchCase{ "edo19FiveSteps", "19-edo.scl", "", 65, middleC * std::exp2(5 / 19.0), 440 },
        PitchCase{ "edo19Octave", "19-edo.scl", "", 60 + 19, 2 * middleC, 440 },
        PitchCase{ "justMajorThird", "just-major.scl", "", 62, middleC * 5 / 4, 440 },
        PitchCase{ "justFifth", "just-major.scl", "", 64, middleC * 3 / 2, 440 },
        PitchCase{ "mixedCents", "mixed.scl", "", 62, middleC * std::exp2(386.3137 / 1200), 440 },
        PitchCase{ "mixedRatio", "mixed.scl", "", 64, middleC * 27 / 16, 440 },
        PitchCase{ "mappingReference", "just-major.scl", "reference-a432.kbm", 69, 432, 440 },
        PitchCase{ "mappingIgnoresTuningA", "just-major.scl", "reference-a432.kbm", 69, 432, 450 },
        PitchCase{ "mappingThird", "just-major.scl", "reference-a432.kbm", 64, 432 * 3 / 5.0 * 5 / 4, 440 }),
    [](const testing::TestParamInfo<PitchCase>& i) { return std::string(i.param.name); });

// A phrase with slurs, finger transitions, register changes and the release
// fall, on every type: the equal scale loaded from a file sounds exactly as
// the untuned engine does.
TEST(TunedEngine, EqualScaleIsBitIdentical)
{
    const TuningTable equal = load("12-tet.scl");
    for (int type = 0; type < oca::NUM_TYPES; ++type) {
        std::vector<float> out[2];
        for (int run = 0; run < 2; ++run) {
            Engine g;
            g.init(48000, 256);
            g.setParam("type", type);
            g.setParam("release", 1);
            g.setParam("legato", 1);
            if (run == 1)
                g.setTuning(equal);
            const int lo = g.view().T.lo;
            const struct { int note; double vel; bool on; } phrase[] = {
                { lo + 12, 0.7, true }, { lo + 14, 0.8, true }, { lo + 12, 0, false },
                { lo + 2, 0.9, true }, { lo + 14, 0, false }, { lo + 19, 0.5, true },
                { lo + 2, 0, false }, { lo + 4, 0.2, true }, { lo + 19, 0, false }, { lo + 4, 0, false },
            };
            std::vector<float> buf(6000);
            for (const auto& e : phrase) {
                if (e.on)
                    g.noteOn(e.note, e.vel);
                else
                    g.noteOff(e.note);
                g.process(buf.data(), nullptr, static_cast<int>(buf.size()));
                out[run].insert(out[run].end(), buf.begin(), buf.end());
            }
        }
        ASSERT_EQ(out[0], out[1]) << "type " << type;
    }
}

TEST(TunedEngine, UnmappedKeysAreSilent)
{
    const TuningTable t = load("just-major.scl", "reference-a432.kbm");
    ASSERT_FALSE(t.isMapped(61));
    Voice v(OCARINA);
    v->setTuning(t);
    v->noteOn(61 + oca::KEY_SHIFT, 0.8);
    EXPECT_FALSE(v->view().breath.sounding);
    for (float s : v.render(4800))
        ASSERT_EQ(s, 0.0f);
    v->noteOn(62 + oca::KEY_SHIFT, 0.8);
    EXPECT_TRUE(v->view().breath.sounding);
}

// The type's range is a span of frequencies: in 19-EDO the ocarina plays the
// keys whose sound rounds into its range, about 19 keys more than 12 per octave.
TEST(TunedEngine, RangeFollowsTheSoundingPitch)
{
    const TuningTable t = load("19-edo.scl");
    Engine g;
    g.init(48000, 256);
    g.setParam("type", OCARINA);
    g.setTuning(t);
    const int lo = g.view().T.lo, hi = g.view().T.hi;
    int first = -1, last = -1;
    for (int n = 0; n < 150; ++n) {
        if (g.inRange(n)) {
            if (first < 0)
                first = n;
            last = n;
        }
    }
    ASSERT_GE(first, 0);
    const auto hzOf = [&](int n) { return std::exp2(g.noteLf(n)); };
    const double lowest = 440 * std::exp2((lo - 69) / 12.0), highest = 440 * std::exp2((hi - 69) / 12.0);
    EXPECT_LE(std::fabs(vm::cents(hzOf(first), lowest)), 50.0);
    EXPECT_LE(std::fabs(vm::cents(hzOf(last), highest)), 50.0);
    // Outside those, the neighbouring keys fall out of the range by more than a quarter-tone.
    EXPECT_LT(vm::cents(hzOf(first - 1), lowest), -50.0);
    EXPECT_GT(vm::cents(hzOf(last + 1), highest), 50.0);
    // Every key between plays: 20 semitones at 19 keys an octave.
    EXPECT_EQ(last - first + 1, 1 + static_cast<int>(std::lround((hi - lo) * 19 / 12.0)));
}

struct LeapCase
{
    const char* name;
    const char* scl;
    int from, to;   // the host's keys
    bool octave;    // the change runs on one fingering, overblown
};

class TunedLeap : public testing::TestWithParam<LeapCase>
{
};

// A legato leap on the whistle: an octave as it sounds changes register on the
// same fingering; any other wide leap hands over to the new fingering.
TEST_P(TunedLeap, RegisterChangeGoesByTheSoundingInterval)
{
    const LeapCase& c = GetParam();
    Engine g;
    g.init(48000, 256);
    g.setParam("type", WHISTLE_C);
    g.setParam("legato", 1);
    g.setTuning(load(c.scl));
    std::vector<float> buf(4800);
    g.noteOn(c.from + oca::KEY_SHIFT, 0.8);
    g.process(buf.data(), nullptr, static_cast<int>(buf.size()));
    g.noteOn(c.to + oca::KEY_SHIFT, 0.8);
    ASSERT_TRUE(g.view().reg.running()) << "no register change";
    EXPECT_EQ(g.view().reg.rgMode == 0, c.octave);
    EXPECT_EQ(g.view().pitch.lfT, g.noteLf(c.to + oca::KEY_SHIFT));
}

INSTANTIATE_TEST_SUITE_P(
    Leaps, TunedLeap,
    testing::Values(LeapCase{ "equalOctave", "12-tet.scl", 62, 74, true },
                    LeapCase{ "equalTwelveKeysDown", "12-tet.scl", 74, 62, true },
                    LeapCase{ "edo19NineteenKeys", "19-edo.scl", 62, 81, true },
                    LeapCase{ "edo19NineteenKeysDown", "19-edo.scl", 81, 62, true },
                    LeapCase{ "edo19TwelveKeysIsASixth", "19-edo.scl", 62, 74, false }),
    [](const testing::TestParamInfo<LeapCase>& i) { return std::string(i.param.name); });

// A high note's release falls to the key an octave below as it sounds.
TEST(TunedEngine, ReleaseFallLandsAnOctaveBelowAsItSounds)
{
    Engine g;
    g.init(48000, 256);
    g.setParam("type", WHISTLE_C);
    g.setParam("release", 1);
    g.setTuning(load("19-edo.scl"));
    const int high = 60 + 19 + 5 + oca::KEY_SHIFT;
    ASSERT_TRUE(g.inRange(high));
    std::vector<float> buf(48000);
    g.noteOn(high, 0.8);
    g.process(buf.data(), nullptr, 48000);
    g.noteOff(high);
    ASSERT_TRUE(g.view().reg.rgFall);
    g.process(buf.data(), nullptr, 48000);
    EXPECT_EQ(g.view().pitch.note, high - 19);
}

// A tuning arriving while a note sounds moves it at once, as "Tuning A" does;
// one that leaves the held key where it was changes nothing.
TEST(TunedEngine, NewTuningRepitchesTheHeldNote)
{
    Voice v(OCARINA);
    const int note = 65 + oca::KEY_SHIFT;
    v->noteOn(note, 0.6);
    v.render(4800);
    const double equalLf = v->view().pitch.lf;
    TuningTable same;
    same.offsetC[0] = 30;   // a key far from the held one
    v->setTuning(same);
    EXPECT_EQ(v->view().pitch.lf, equalLf);
    v->setTuning(load("19-edo.scl"));
    EXPECT_EQ(v->view().pitch.lf, v->noteLf(note));
    EXPECT_EQ(v->view().pitch.lfT, v->noteLf(note));
    EXPECT_NEAR(vm::cents(std::exp2(v->view().pitch.lf), 2 * middleC * std::exp2(5 / 19.0)), 0, 1e-4);   // the file gives 5 decimals
}

} // namespace
