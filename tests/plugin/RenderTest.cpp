// brezzo-render, run as a program on MIDI files written byte by byte here.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
struct Run
{
    // Stays -1 when the program cannot be started, so tests that expect success fail then too.
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// Runs the program to its end and collects its output and exit code; `args` are the program's own
// arguments, without its name.
Run render (const juce::File& dir, juce::StringArray args)
{
    // Run inside `dir` so relative names and default outputs land there.
    args.insert (0, BREZZO_RENDER_BIN);
    // The first word after the script becomes $0, here the directory, and the rest become "$@",
    // here the program and its arguments. The quotes keep an argument such as "Tin Whistle in D"
    // in one piece. With exec the program replaces the shell, so the exit code is its own; a
    // failed cd gives a non-zero code without running it.
    juce::StringArray cmd { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.getFullPathName() };
    cmd.addArray (args);
    juce::ChildProcess child;
    Run r;
    if (! child.start (cmd, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    // Read before waiting: this returns once the child has closed its output, while a child with
    // more to say than the pipe holds would block if nobody read it.
    r.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (120000);
    r.exitCode = (int) child.getExitCode();
    return r;
}

// Variable-length quantity of the MIDI file format.
void vlq (std::vector<juce::uint8>& out, juce::uint32 v)
{
    juce::uint8 bytes[5];
    int n = 0;
    // Seven-bit groups are collected lowest first and then written out in reverse. The lowest
    // group ends up last and is the one without the top bit. 480 (0x1E0) splits into 0x60 and
    // 0x03, so it is written as 83 60. Five groups hold 35 bits, enough for any 32-bit value.
    bytes[n++] = (juce::uint8) (v & 0x7f);
    while ((v >>= 7) != 0)
        bytes[n++] = (juce::uint8) ((v & 0x7f) | 0x80);
    while (n > 0)
        out.push_back (bytes[--n]);
}

struct TrackEvent
{
    // Counted from the start of the track, not from the previous event; midiFile() turns it into a
    // delta.
    juce::uint32 tick;
    std::vector<juce::uint8> bytes;
};

// Wraps a body as a MIDI file chunk: the first four characters of `id`, the body's length in four
// bytes, then the body. `id` must have at least those four characters.
std::vector<juce::uint8> chunk (const char* id, const std::vector<juce::uint8>& body)
{
    std::vector<juce::uint8> out (id, id + 4);
    const auto n = (juce::uint32) body.size();
    // Highest byte first, as the format requires: the shifts run 24, 16, 8, 0.
    for (int s = 24; s >= 0; s -= 8)
        out.push_back ((juce::uint8) (n >> s));
    out.insert (out.end(), body.begin(), body.end());
    return out;
}

// A format-1 file, by default with 480 ticks per quarter note. A division
// with its top bit set is SMPTE time: minus frames per second, ticks per frame.
std::vector<juce::uint8> midiFile (const std::vector<std::vector<TrackEvent>>& tracks, juce::uint16 division = 480)
{
    // Six bytes of header: format 1, the track count and the division, each in two bytes. The
    // count's high byte is fixed at 0, so up to 255 tracks can be written. A division of 480
    // becomes 01 E0.
    std::vector<juce::uint8> file = chunk ("MThd", { 0, 1, 0, (juce::uint8) tracks.size(),
                                                     (juce::uint8) (division >> 8), (juce::uint8) division });
    for (const auto& events : tracks)
    {
        std::vector<juce::uint8> body;
        juce::uint32 now = 0;
        for (const auto& e : events)
        {
            // Events must be in rising tick order. The subtraction is unsigned, so a step back
            // would wrap to a huge delta.
            vlq (body, e.tick - now);
            now = e.tick;
            body.insert (body.end(), e.bytes.begin(), e.bytes.end());
        }
        // The end-of-track event follows at once, so a track's length is set by its last real
        // event. The tests that count samples rely on that.
        vlq (body, 0);
        body.insert (body.end(), { 0xFF, 0x2F, 0x00 });
        const auto c = chunk ("MTrk", body);
        file.insert (file.end(), c.begin(), c.end());
    }
    return file;
}

// Tempo map: 120 bpm for the first beat (0.5 s), then 60 bpm, so tick 720
// is at exactly 1.000 s; a reader that ignored the change would put it at 0.75 s.
const std::vector<TrackEvent> kTempoTrack = {
    { 0, { 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20 } },   // 500000 µs per quarter
    { 480, { 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40 } }, // 1000000 µs per quarter
};

// One note at 1.000 s, released at 1.500 s (tick 960).
std::vector<juce::uint8> oneNoteFile (std::vector<TrackEvent> extra = {})
{
    std::vector<TrackEvent> notes = { { 720, { 0x90, 60, 120 } }, { 960, { 0x80, 60, 0 } } };
    // The extra events go in front of the notes and are not sorted, so their ticks must rise and
    // must not pass 720, the note-on.
    notes.insert (notes.begin(), extra.begin(), extra.end());
    return midiFile ({ kTempoTrack, notes });
}

std::vector<juce::uint8> trackName (const std::string& name)
{
    std::vector<juce::uint8> bytes (3 + name.size());
    bytes[0] = 0xFF;
    bytes[1] = 0x03;
    // The length is a variable-length quantity too; one byte is enough for names of up to 127
    // characters.
    bytes[2] = (juce::uint8) name.size();
    std::copy (name.begin(), name.end(), bytes.begin() + 3);
    return bytes;
}

// Two parts on the tempo map above, as a sequencer writes a type-1 file: track
// 1 "Flute" on channel 1 plays C4 from 1.00 to 1.50 s; track 2 "Whistle" on
// channel 2 plays G4 from 0.25 to 0.50 s and from 1.25 to 2.00 s, over the
// flute's note.
std::vector<juce::uint8> twoPartFile()
{
    // Ticks after 480 run at one second per 480: 840 is 0.5 + 360/480 = 1.25 s and 1200 is 0.5 +
    // 720/480 = 2.00 s. The whistle's last note ends with a note-on of velocity 0, which a reader
    // has to take as a release.
    return midiFile ({ kTempoTrack,
                       { { 0, trackName ("Flute") }, { 720, { 0x90, 60, 110 } }, { 960, { 0x80, 60, 0 } } },
                       { { 0, trackName ("Whistle") },
                         { 240, { 0x91, 67, 100 } }, { 480, { 0x81, 67, 0 } },
                         { 840, { 0x91, 67, 100 } }, { 1200, { 0x91, 67, 0 } } } });
}

struct Wav
{
    int channels = 0;
    double rate = 0;
    int bits = 0;
    juce::AudioBuffer<float> audio;
};

// Reads the whole file into `w` as floats, whatever its bit depth. False means that it could not
// be opened as WAV, and `w` is then untouched.
bool readWav (const juce::File& f, Wav& w)
{
    juce::WavAudioFormat format;
    // The reader takes over the stream; the `true` has the stream deleted as well when no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (f), true));
    if (reader == nullptr)
        return false;
    w.channels = (int) reader->numChannels;
    w.rate = reader->sampleRate;
    w.bits = (int) reader->bitsPerSample;
    w.audio.setSize (w.channels, (int) reader->lengthInSamples);
    reader->read (&w.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return true;
}

// The XML text inside a saved state blob.
juce::String stateText (const juce::MemoryBlock& blob)
{
    // The text sits between eight bytes of header and one closing zero byte. A blob of nine bytes
    // or fewer therefore holds no text.
    if (blob.getSize() <= 9)
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

// Index of the first sample on the left channel whose size exceeds the threshold, or -1 if none
// does. The -1 also fails the lower bounds that the onset tests put on the result.
int firstAbove (const juce::AudioBuffer<float>& b, float threshold)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > threshold)
            return i;
    return -1;
}

// Gives each test an empty directory of its own, in which the program runs, and removes it with
// all its contents afterwards. Tests can therefore reuse names such as note.mid, and can check
// exactly which files a run leaves behind.
class Render : public ::testing::Test
{
protected:
    // Supplies an unused path; SetUp() makes a directory there rather than a file.
    juce::TemporaryFile tmpDir;
    juce::File dir;

    void SetUp() override
    {
        dir = tmpDir.getFile();
        ASSERT_TRUE (dir.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File write (const char* name, const std::vector<juce::uint8>& bytes)
    {
        auto f = dir.getChildFile (name);
        f.replaceWithData (bytes.data(), bytes.size());
        return f;
    }

    juce::StringArray filesInDir() const
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        // Sorted because directory order is not fixed, and the lists are compared as wholes.
        names.sort (false);
        return names;
    }
};
} // namespace

TEST_F (Render, MidiFileLinesUpWithTheWav)
{
    write ("note.mid", oneNoteFile());
    // 32-bit output keeps small sample values from being rounded away, and wet=0 leaves the dry
    // sound alone so that the onset is clear.
    const auto r = render (dir, { "note.mid", "--bits", "32", "--tail", "1", "--set", "wet=0" });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    Wav w;
    ASSERT_TRUE (readWav (dir.getChildFile ("note.wav"), w)) << "the default output is the MIDI file's name";
    EXPECT_EQ (w.channels, 2);
    EXPECT_EQ (w.rate, 48000.0);
    EXPECT_EQ (w.bits, 32);
    // Last event at 1.5 s, plus a 1 s tail.
    EXPECT_EQ (w.audio.getNumSamples(), 120000);

    // The onset: the limiter's look-ahead is compensated, so the dry attack
    // starts at the note's sample, not 72 samples later.
    const float peak = w.audio.getMagnitude (0, 0, w.audio.getNumSamples());
    // Guards the thresholds below, which are fractions of the peak and would mean nothing for a
    // silent file.
    ASSERT_GT (peak, 0.01f);
    const int onset = firstAbove (w.audio, 1e-3f * peak);
    EXPECT_GE (onset, 48000 - 2);
    // These 240 samples are more than the 72 of the look-ahead, so this bound alone would not
    // notice a missing compensation; the next test has the tighter one.
    EXPECT_LE (onset, 48000 + 48 * 5) << "within 5 ms of 1.000 s";
    // Stops 100 samples short of the note, which leaves the onset itself out of the measurement.
    EXPECT_LT (w.audio.getMagnitude (0, 0, 47900), 1e-3f * peak) << "nothing before the note";
}

TEST_F (Render, OnsetIsNotDelayedByTheLookAhead)
{
    // Uncompensated, the attack would come `look` samples (1.5 ms) after the
    // note; compensated, the first audible sample is the note's own.
    write ("note.mid", oneNoteFile());
    // The look-ahead differs with the rate, 72 samples at 48000 and 66 at 44100, so a fixed offset
    // could not pass for both.
    for (const char* rate : { "48000", "44100" })
    {
        SCOPED_TRACE (rate);
        const auto r = render (dir, { "note.mid", "--bits", "32", "--rate", rate, "--set", "wet=0", "--tail", "0.5", "-o", "a.wav" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        Wav w;
        ASSERT_TRUE (readWav (dir.getChildFile ("a.wav"), w));
        const double fs = std::atof (rate);
        const float peak = w.audio.getMagnitude (0, 0, w.audio.getNumSamples());
        const int onset = firstAbove (w.audio, 1e-4f * peak);
        // The engine's first audible sample after a note-on at sample k is k
        // or a few samples later (the gate opens from 0); never before k.
        EXPECT_GE (onset, (int) fs);
        // At 44100 the product is 66.15, rounded to 66, so the onset must come before sample
        // 44166. An attack late by the full look-ahead lands there or later and fails.
        EXPECT_LT (onset, (int) fs + std::lround (fs * 0.0015)) << "less than the look-ahead late";
    }
}

TEST_F (Render, MonoIsTheStereoLeftChannel)
{
    write ("note.mid", oneNoteFile());
    // "wet" stays at its default here, because the test needs the room to make the two channels
    // differ.
    ASSERT_EQ (render (dir, { "note.mid", "--bits", "32", "--tail", "0.5", "-o", "stereo.wav" }).exitCode, 0);
    const auto r = render (dir, { "note.mid", "--bits", "32", "--tail", "0.5", "--mono", "-o", "mono.wav" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    Wav s, m;
    ASSERT_TRUE (readWav (dir.getChildFile ("stereo.wav"), s));
    ASSERT_TRUE (readWav (dir.getChildFile ("mono.wav"), m));
    ASSERT_EQ (m.channels, 1);
    ASSERT_EQ (m.audio.getNumSamples(), s.audio.getNumSamples());
    // Bit for bit the left channel, not a mix of both.
    EXPECT_EQ (0, std::memcmp (m.audio.getReadPointer (0), s.audio.getReadPointer (0), sizeof (float) * (size_t) m.audio.getNumSamples()));
    // Without this difference the comparison above could not tell the left channel from an average
    // of the two.
    EXPECT_NE (0, std::memcmp (s.audio.getReadPointer (0), s.audio.getReadPointer (1), sizeof (float) * (size_t) s.audio.getNumSamples()))
        << "the room makes the stereo channels differ";
}

TEST_F (Render, SetChangesParametersAndClampsWithAWarning)
{
    write ("note.mid", oneNoteFile());
    // Renders with the room off plus the given options and returns the audio; the caller measures
    // the peak. Each call overwrites x.wav, so the file is read back before the next one.
    auto peakWith = [&] (juce::StringArray extra, juce::String* output = nullptr) {
        juce::StringArray args { "note.mid", "--bits", "32", "--tail", "0.5", "-o", "x.wav", "--set", "wet=0" };
        args.addArray (extra);
        const auto r = render (dir, args);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        if (output != nullptr)
            *output = r.output;
        Wav w;
        EXPECT_TRUE (readWav (dir.getChildFile ("x.wav"), w));
        return w;
    };
    const auto quiet = peakWith ({ "--set", "vol=0.1" });
    // The joined form has a second equals sign; the first one ends the option's name and the rest
    // is the ID=VALUE pair.
    const auto loud = peakWith ({ "--set=vol=0.9" });
    EXPECT_LT (quiet.audio.getMagnitude (0, 0, quiet.audio.getNumSamples()),
               0.5f * loud.audio.getMagnitude (0, 0, loud.audio.getNumSamples()));
    // Without the room both channels are the dry signal.
    EXPECT_EQ (0, std::memcmp (loud.audio.getReadPointer (0), loud.audio.getReadPointer (1),
                               sizeof (float) * (size_t) loud.audio.getNumSamples()));

    juce::String out;
    // "vol" runs from 0 to 1, so 3 is pulled down to 1. The run still succeeds, the warning quotes
    // the value as typed, and the saved state shows what was really used.
    const auto clamped = peakWith ({ "--set", "vol=3", "--state-out", "s.bin" }, &out);
    EXPECT_TRUE (out.contains ("warning")) << out;
    EXPECT_TRUE (out.contains ("vol=3")) << out;
    juce::MemoryBlock blob;
    ASSERT_TRUE (dir.getChildFile ("s.bin").loadFileAsData (blob));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    // Without the flag a state that lacked "vol" altogether would pass, since the check inside the
    // loop would never run.
    bool found = false;
    for (auto* p : xml->getChildIterator())
        if (p->getStringAttribute ("id") == "vol")
        {
            found = true;
            EXPECT_EQ (p->getDoubleAttribute ("value"), 1.0);
        }
    EXPECT_TRUE (found);
    juce::ignoreUnused (clamped);
}

TEST_F (Render, StateRoundTripGivesTheSameStateAndTheSameSound)
{
    write ("note.mid", oneNoteFile());
    // The lower-case name must find "Conical Whistle in D", entry 4 of the instrument list, which
    // is why the state is expected to hold 4.0.
    auto r = render (dir, { "note.mid", "--bits", "32", "--tail", "0.5", "--type", "conical whistle in d",
                            "--set", "tuneA=441.5", "--set", "size=0.8", "-o", "one.wav", "--state-out", "one.state" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // No --type or --set this time: instrument, tuning and room size can come only from the state
    // file.
    r = render (dir, { "note.mid", "--bits", "32", "--tail", "0.5", "--state-in", "one.state", "-o", "two.wav", "--state-out", "two.state" });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    juce::MemoryBlock a, b;
    ASSERT_TRUE (dir.getChildFile ("one.state").loadFileAsData (a));
    ASSERT_TRUE (dir.getChildFile ("two.state").loadFileAsData (b));
    EXPECT_EQ (a, b);
    EXPECT_TRUE (stateText (a).contains ("id=\"type\" value=\"4.0\"")) << stateText (a);

    Wav one, two;
    ASSERT_TRUE (readWav (dir.getChildFile ("one.wav"), one));
    ASSERT_TRUE (readWav (dir.getChildFile ("two.wav"), two));
    ASSERT_EQ (one.audio.getNumSamples(), two.audio.getNumSamples());
    // The room is at its default level and part of the sound, so its response must also come out
    // identical in both runs.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (one.audio.getReadPointer (ch), two.audio.getReadPointer (ch),
                                   sizeof (float) * (size_t) one.audio.getNumSamples()));
}

// The equal scale from a file sounds as no tuning does; a scale and mapping
// change the sound and travel in the saved state.
TEST_F (Render, TuningFilesTuneTheNotesAndAreSavedInTheState)
{
    write ("note.mid", oneNoteFile());
    // In this format a name is followed by the number of steps, then the steps. Values with a
    // decimal point are cents and those with a slash are ratios, so 2/1 closes the octave.
    const std::string equal = "equal\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n";
    const std::string just = "just\n3\n5/4\n3/2\n2/1\n";
    // The lines are: map size 0 (keys follow the scale in order), first and last key 0 and 127,
    // middle key 60, reference key 69, its frequency 432.0, and an octave degree of 0.
    const std::string mapping = "0\n0\n127\n60\n69\n432.0\n0\n";
    write ("equal.scl", std::vector<juce::uint8> (equal.begin(), equal.end()));
    write ("just.scl", std::vector<juce::uint8> (just.begin(), just.end()));
    write ("a432.kbm", std::vector<juce::uint8> (mapping.begin(), mapping.end()));
    const juce::StringArray common { "note.mid", "--bits", "32", "--tail", "0.3" };
    // The order matters: the last run reads the just.state that the third one writes, and the
    // comparisons below go by position.
    const struct { const char* wav; juce::StringArray extra; } runs[] = {
        { "plain.wav", {} },
        { "equal.wav", { "--scl", "equal.scl" } },
        { "just.wav", { "--scl", "just.scl", "--kbm", "a432.kbm", "--state-out", "just.state" } },
        { "restored.wav", { "--state-in", "just.state" } },
    };
    Wav wav[4];
    for (int i = 0; i < 4; ++i)
    {
        auto args = common;
        args.addArray (runs[i].extra);
        args.addArray ({ "-o", runs[i].wav });
        const auto r = render (dir, args);
        ASSERT_EQ (r.exitCode, 0) << runs[i].wav << ": " << r.output;
        ASSERT_TRUE (readWav (dir.getChildFile (runs[i].wav), wav[i]));
    }
    // The lengths are compared first because memcmp reads as many samples from `b` as `a` has.
    // Only the left channel is looked at.
    const auto same = [] (const Wav& a, const Wav& b) {
        return a.audio.getNumSamples() == b.audio.getNumSamples()
               && std::memcmp (a.audio.getReadPointer (0), b.audio.getReadPointer (0),
                               sizeof (float) * (size_t) a.audio.getNumSamples()) == 0;
    };
    EXPECT_TRUE (same (wav[0], wav[1]));
    EXPECT_FALSE (same (wav[0], wav[2]));
    // The last run names no scale or mapping file, so the tuning must have come out of the state.
    EXPECT_TRUE (same (wav[2], wav[3]));
    juce::MemoryBlock blob;
    ASSERT_TRUE (dir.getChildFile ("just.state").loadFileAsData (blob));
    // &#10; is a line break inside an XML attribute. The state thus carries the scale's own text,
    // not just the file's name.
    EXPECT_TRUE (stateText (blob).contains ("<TUNING scl=\"just&#10;3&#10;")) << stateText (blob);
}

TEST_F (Render, BreathControllerInTheFileSwitchesTheHostParameter)
{
    // Controller 2 at tick 700, just ahead of the note at 720. "breathSrc" is off by default and
    // no --set touches it, so the 1.0 in the saved state comes from this event.
    write ("cc.mid", oneNoteFile ({ { 700, { 0xB0, 2, 100 } } }));
    const auto r = render (dir, { "cc.mid", "--tail", "0.2", "--state-out", "s.bin" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    juce::MemoryBlock blob;
    ASSERT_TRUE (dir.getChildFile ("s.bin").loadFileAsData (blob));
    EXPECT_TRUE (stateText (blob).contains ("id=\"breathSrc\" value=\"1.0\"")) << stateText (blob);
}

TEST_F (Render, DemoOnEveryInstrumentIsCleanAndInsideTheCeiling)
{
    for (int t = 0; t < 7; ++t)
    {
        SCOPED_TRACE (t);
        // Here the instrument is chosen by its index, 0 to 6, instead of by name.
        const auto r = render (dir, { "--demo", "--type", juce::String (t), "--json", "--bits", "32", "-o", "demo.wav" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        // Output and error text arrive in one string, so anything before the first brace is
        // skipped.
        const auto summary = juce::JSON::parse (r.output.fromFirstOccurrenceOf ("{", true, false));
        EXPECT_EQ ((int) summary["type"], t);
        EXPECT_EQ ((int) summary["latencySamples"], 72);
        EXPECT_GT ((double) summary["realTimeFactor"], 0.0);
        Wav w;
        ASSERT_TRUE (readWav (dir.getChildFile ("demo.wav"), w));
        EXPECT_EQ ((juce::int64) summary["samples"], (juce::int64) w.audio.getNumSamples());
        // The louder of the two channels, because the summary gives one peak for the whole file.
        const float peak = std::max (w.audio.getMagnitude (0, 0, w.audio.getNumSamples()),
                                     w.audio.getMagnitude (1, 0, w.audio.getNumSamples()));
        EXPECT_GT (peak, 0.05f) << "the phrase sounds";
        EXPECT_LE (peak, 0.8912509f);
        EXPECT_NEAR ((double) summary["peakDbfs"], 20.0 * std::log10 (peak), 0.01);
        // Looked at sample by sample, since a peak measurement cannot be relied on to show a NaN.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < w.audio.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (w.audio.getSample (ch, i)));
        // The phrase ends with a release and a tail that dies away.
        EXPECT_LT (w.audio.getMagnitude (0, w.audio.getNumSamples() - 4800, 4800), 0.01f * peak);
    }
}

TEST_F (Render, DemoIsTheDefaultAndNamedDemoWav)
{
    // Neither a MIDI file nor --demo is given, and no -o either, so both the phrase and the file
    // name are defaults.
    const auto r = render (dir, { "--type", "Tin Whistle in D", "--tail", "0.1" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("Tin Whistle in D")) << r.output;
    EXPECT_TRUE (r.output.contains ("latency 72 samples")) << r.output;
    Wav w;
    ASSERT_TRUE (readWav (dir.getChildFile ("demo.wav"), w));
    EXPECT_EQ (w.bits, 24);
}

// The division 0xE728 is read as two bytes: 0xE7 is -25 as a signed byte, the frame rate, and 0x28
// is 40, the ticks per frame.
TEST_F (Render, SmpteTimeIsRead)
{
    // 25 frames of 40 ticks: 1000 ticks a second, so the note ends at 1.5 s.
    write ("smpte.mid", midiFile ({ { { 1000, { 0x90, 60, 120 } }, { 1500, { 0x80, 60, 0 } } } }, 0xE728));
    const auto r = render (dir, { "smpte.mid", "--tail", "1" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    Wav w;
    ASSERT_TRUE (readWav (dir.getChildFile ("smpte.wav"), w));
    // The last event at 1.5 s plus the 1 s tail makes 2.5 s, or 120000 samples at 48000. Read as
    // ticks per quarter note, the division would give another length.
    EXPECT_EQ (w.audio.getNumSamples(), 120000);
    const int onset = firstAbove (w.audio, 1e-3f * w.audio.getMagnitude (0, 0, w.audio.getNumSamples()));
    EXPECT_NEAR (onset, 48000, 48 * 5);
}

TEST_F (Render, ChoosesOnePartOfAMultiPartFile)
{
    write ("parts.mid", twoPartFile());
    struct Case
    {
        const char* name;
        juce::StringArray args;
        double onset, end;      // seconds: the part's first note-on and last event
        bool quietBeforeSecond; // nothing sounds from 1.05 to 1.20 s
        bool warns;
    };
    // Both ways of choosing a part, alone and together, and both spellings of the option. The
    // warning is due only when the two overlapping parts are rendered as one.
    const Case cases[] = {
        { "every part", {}, 0.25, 2.0, false, true },
        { "channel 1", { "--channel", "1" }, 1.0, 1.5, false, false },
        { "track 1", { "--track", "1" }, 1.0, 1.5, false, false },
        { "channel 2", { "--channel=2" }, 0.25, 2.0, true, false },
        { "track 2", { "--track", "2" }, 0.25, 2.0, true, false },
        { "track 2 on channel 2", { "--track", "2", "--channel", "2" }, 0.25, 2.0, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray args { "parts.mid", "--bits", "32", "--tail", "0.5", "--set", "wet=0", "-o", "part.wav" };
        args.addArray (c.args);
        const auto r = render (dir, args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        // The whistle starts at 1.25 s while the flute's note lasts until 1.50 s. Comparing with
        // `warns` also makes the single parts prove that they stay quiet about it.
        EXPECT_EQ (r.output.contains ("warning: notes on channels 1 and 2 overlap (first at 1.25 s)"), c.warns) << r.output;
        EXPECT_FALSE (r.output.containsChar ('\r')) << "no progress line without a terminal";

        Wav w;
        ASSERT_TRUE (readWav (dir.getChildFile ("part.wav"), w));
        // The length follows the chosen part, not the file: the flute's last event at 1.5 s gives
        // 2.0 s or 96000 samples, the whistle's at 2.0 s gives 120000.
        EXPECT_EQ (w.audio.getNumSamples(), (int) std::lround ((c.end + 0.5) * 48000.0));
        const float peak = w.audio.getMagnitude (0, 0, w.audio.getNumSamples());
        ASSERT_GT (peak, 0.01f);
        const int onset = firstAbove (w.audio, 1e-3f * peak);
        const int want = (int) std::lround (c.onset * 48000.0);
        EXPECT_GE (onset, want - 2);
        EXPECT_LE (onset, want + 48 * 5) << "within 5 ms of " << c.onset << " s";
        // From 1.05 to 1.20 s the flute holds its note and the whistle rests between its two. The
        // room is off, so no reverberation fills the gap.
        const float between = w.audio.getMagnitude (0, (int) (1.05 * 48000), (int) (0.15 * 48000));
        if (c.quietBeforeSecond)
            EXPECT_LT (between, 1e-2f * peak) << "the flute's note is not in the whistle's part";
        else
            EXPECT_GT (between, 0.1f * peak);
    }
}

TEST_F (Render, PartsThatTakeTurnsDoNotWarn)
{
    // Channel 2's note starts where channel 1's ends, and comes first in the
    // file (an earlier track): at that instant they do not sound together.
    write ("turns.mid", midiFile ({ kTempoTrack,
                                    { { 960, { 0x91, 67, 100 } }, { 1200, { 0x81, 67, 0 } } },
                                    { { 720, { 0x90, 60, 100 } }, { 960, { 0x80, 60, 0 } } } }));
    const auto r = render (dir, { "turns.mid", "--tail", "0.1", "-o", "turns.wav" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_FALSE (r.output.contains ("warning")) << r.output;
}

TEST_F (Render, ListShowsEachTrackAndWritesNothing)
{
    write ("parts.mid", twoPartFile());
    const auto r = render (dir, { "parts.mid", "--list" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    juce::StringArray lines;
    lines.addLines (r.output.trimEnd());
    // One line for the file, one for the column headings and one for each of the three tracks. The
    // count must hold before the lines are indexed.
    ASSERT_EQ (lines.size(), 5) << r.output;
    EXPECT_EQ (lines[0], "parts.mid: 3 tracks");
    // Joins the words of a line with single spaces, so the widths of the columns do not matter.
    const auto tokens = [&] (int line) {
        auto words = juce::StringArray::fromTokens (lines[line], " ", "");
        words.removeEmptyStrings();
        return words.joinIntoString (" ");
    };
    EXPECT_EQ (tokens (1), "track name channels notes range first last");
    // Track 0 holds just the tempo changes: it counts as a track, with no notes and dashes for
    // what cannot be given.
    EXPECT_EQ (tokens (2), "0 - - 0 - - -");
    EXPECT_EQ (tokens (3), "1 Flute 1 1 C4-C4 0:01.00 0:01.00");
    // Both times are note starts: the last is 1.25 s, although that note sounds until 2.00 s.
    EXPECT_EQ (tokens (4), "2 Whistle 2 2 G4-G4 0:00.25 0:01.25");
    EXPECT_EQ (filesInDir(), juce::StringArray ({ "parts.mid" }));
}

TEST_F (Render, BadInputFailsWithOneClearLineAndNoFile)
{
    write ("note.mid", oneNoteFile());
    write ("parts.mid", twoPartFile());
    write ("text.mid", { 'h', 'e', 'l', 'l', 'o', '\n' });
    // 25 frames a second of no ticks each: every time would divide by zero.
    write ("no-ticks.mid", midiFile ({ { { 10, { 0x90, 60, 120 } } } }, 0xE700));
    // One tick a quarter at the slowest tempo (16.8 s a quarter), and the
    // longest delta time the format has, twelve times: about 5e10 s.
    std::vector<TrackEvent> far { { 0, { 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF } } };
    // The ticks are absolute, and the twelfth, 12 * 0x0FFFFFFF = 3221225460, still fits in 32
    // bits. Each delta then comes out as 0x0FFFFFFF.
    for (juce::uint32 i = 1; i <= 12; ++i)
        far.push_back ({ i * 0x0FFFFFFFu, { 0x90, 60, 100 } });
    write ("far.mid", midiFile ({ far }, 1));
    write ("garbage.state", { 'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e' });
    // The scale promises three steps and gives one; the mapping in the next file has a letter
    // where a number belongs.
    write ("bad.scl", { 'a', '\n', '3', '\n', '1', '0', '0', '\n' });
    write ("bad.kbm", { '1', '2', '\n', 'x', '\n' });
    struct Case
    {
        const char* name;
        juce::StringArray args;
        const char* message;
    };
    // Most cases name out.wav as the output, so that a file created before the error was found
    // would show up in the directory listing.
    const Case cases[] = {
        { "missing MIDI file", { "absent.mid", "-o", "out.wav" }, "cannot read MIDI file" },
        { "corrupt MIDI file", { "text.mid", "-o", "out.wav" }, "not a standard MIDI file" },
        { "SMPTE time without ticks", { "no-ticks.mid", "-o", "out.wav" }, "not a standard MIDI file" },
        { "events too far apart", { "far.mid", "-o", "out.wav", "--rate", "192000" }, "too far apart to render" },
        { "unknown parameter", { "note.mid", "-o", "out.wav", "--set", "loudness=1" }, "unknown parameter 'loudness'" },
        { "unknown instrument", { "note.mid", "-o", "out.wav", "--type", "Kazoo" }, "unknown instrument 'Kazoo'" },
        { "instrument index too large", { "note.mid", "-o", "out.wav", "--type", "7" }, "unknown instrument '7'" },
        { "non-numeric value", { "note.mid", "-o", "out.wav", "--set", "vol=loud" }, "'loud' is not a number" },
        { "set without a value", { "note.mid", "-o", "out.wav", "--set", "vol" }, "--set expects ID=VALUE" },
        { "unwritable output", { "note.mid", "-o", "no/such/dir/out.wav" }, "cannot write" },
        { "output is a directory", { "note.mid", "-o", "." }, "cannot write" },
        { "unreadable state", { "note.mid", "-o", "out.wav", "--state-in", "absent.state" }, "cannot read state file" },
        { "not a state", { "note.mid", "-o", "out.wav", "--state-in", "garbage.state" }, "is not a saved Brezzo state" },
        { "missing scale", { "note.mid", "-o", "out.wav", "--scl", "absent.scl" }, "cannot read tuning file" },
        { "bad scale", { "note.mid", "-o", "out.wav", "--scl", "bad.scl" }, "the tuning was not loaded" },
        { "bad mapping", { "note.mid", "-o", "out.wav", "--kbm", "bad.kbm" }, "the tuning was not loaded" },
        { "scale without a name", { "note.mid", "-o", "out.wav", "--scl" }, "--scl needs a value" },
        { "bad bits", { "note.mid", "-o", "out.wav", "--bits", "20" }, "--bits expects 16, 24 or 32" },
        { "bad rate", { "note.mid", "-o", "out.wav", "--rate", "fast" }, "--rate expects" },
        { "bad block", { "note.mid", "-o", "out.wav", "--block", "0" }, "--block expects" },
        { "negative tail", { "note.mid", "-o", "out.wav", "--tail", "-1" }, "--tail expects" },
        { "unknown option", { "note.mid", "-o", "out.wav", "--loud" }, "unknown option '--loud'" },
        { "missing option value", { "note.mid", "-o" }, "-o needs a value" },
        { "two inputs", { "note.mid", "note.mid", "-o", "out.wav" }, "only one MIDI file" },
        { "demo and a file", { "note.mid", "--demo", "-o", "out.wav" }, "either a MIDI file or --demo" },
        { "channel 0", { "parts.mid", "-o", "out.wav", "--channel", "0" }, "--channel expects a MIDI channel from 1 to 16, got '0'" },
        { "channel 17", { "parts.mid", "-o", "out.wav", "--channel", "17" }, "--channel expects a MIDI channel from 1 to 16, got '17'" },
        { "track that does not exist", { "parts.mid", "-o", "out.wav", "--track", "3" }, "no track 3 in 'parts.mid': it has 3 tracks, 0 to 2" },
        { "negative track", { "parts.mid", "-o", "out.wav", "--track", "-1" }, "--track expects a track number" },
        { "track without notes", { "parts.mid", "-o", "out.wav", "--track", "0" }, "track 0 of 'parts.mid' has no notes" },
        { "channel without notes", { "parts.mid", "-o", "out.wav", "--channel", "3" }, "channel 3 of 'parts.mid' has no notes" },
        { "track without notes on the channel", { "parts.mid", "-o", "out.wav", "--track", "1", "--channel", "2" },
          "track 1 on channel 2 of 'parts.mid' has no notes" },
        { "list without a file", { "--list" }, "--list needs a MIDI file" },
        { "list of a missing file", { "absent.mid", "--list" }, "cannot read MIDI file" },
    };
    // Taken once all the inputs are written, so any difference later is something a run left
    // behind.
    const auto before = filesInDir();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = render (dir, c.args);
        // A program that never started would also pass this check, with its -1, but its empty
        // output fails the next one.
        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        EXPECT_TRUE (r.output.startsWith ("brezzo-render: ")) << r.output;
        // Trimming takes off the closing line break, so any break still found means a second line
        // on either output stream.
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line: " << r.output;
        EXPECT_EQ (filesInDir(), before) << "no file left behind";
    }
}

TEST_F (Render, HelpPrintsUsage)
{
    // --help must win over the default of rendering the demo, which would have left demo.wav in
    // the empty directory.
    const auto r = render (dir, { "--help" });
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_TRUE (r.output.contains ("usage: brezzo-render")) << r.output;
    EXPECT_TRUE (filesInDir().isEmpty());
}
