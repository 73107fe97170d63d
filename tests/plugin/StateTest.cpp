// Saved state: the envelope, restoring whole and partial blobs, bad blobs.
#include "ParameterLayout.h"
#include "ProcessorFixture.h"

#include <cstring>
#include <optional>

namespace
{
// The envelope written by hand: magic "VC2!", a length, the text, a zero byte.
std::vector<char> envelope (const std::string& xml, std::optional<juce::uint32> lengthField = {}, juce::uint32 magic = 0x21324356u)
{
    // The text starts at offset 8, so a blob is 9 bytes longer than its text: 48 bytes of XML make
    // 57.
    std::vector<char> blob (8);
    // By default the length counts the closing zero byte too, one more than the processor writes
    // in its own saves. A given length replaces the number only and leaves the data alone, so a
    // case can announce a wrong size. An explicit 0 is still a given value and is written as 0.
    const juce::uint32 len = lengthField.value_or ((juce::uint32) xml.size() + 1);
    // Both fields go in lowest byte first: 0x21324356 gives 0x56, 0x43, 0x32, 0x21, which reads as
    // "VC2!" in memory.
    for (int i = 0; i < 4; ++i)
    {
        blob[(size_t) i] = (char) ((magic >> (8 * i)) & 0xff);
        blob[(size_t) (4 + i)] = (char) ((len >> (8 * i)) & 0xff);
    }
    blob.insert (blob.end(), xml.begin(), xml.end());
    blob.push_back (0);
    return blob;
}

// Values come in index order, so two snapshots can be compared as whole vectors and the comparison
// is exact, float by float.
std::vector<float> values (const OcaProcessor& p)
{
    std::vector<float> v;
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        v.push_back (p.getPlainValue (i));
    return v;
}

// Has the same order and type as values(), so the two compare directly. The table's defaults are
// narrowed to float first, because an unrounded double such as 0.7 would not equal the float read
// back.
std::vector<float> defaults()
{
    std::vector<float> v;
    for (const auto& r : oca::PARAMS)
        v.push_back ((float) r.def);
    return v;
}

// Moves six parameters and leaves the rest where they are. The callers need a processor whose
// values as a whole differ from the defaults, not one where each value does.
void changeEverything (OcaProcessor& p)
{
    fixture::setParam (p, "type", 5.0f);
    fixture::setParam (p, "breathSrc", 1.0f);
    fixture::setParam (p, "legato", 0.0f);
    fixture::setParam (p, "vol", 0.33f);
    fixture::setParam (p, "tuneA", 441.5f);
    fixture::setParam (p, "size", 0.9f);
}

// For blobs that hold at least one byte, as those from envelope() do. The empty blob is passed by
// hand in the bad-blob test, with a null pointer.
void restore (OcaProcessor& p, const std::vector<char>& blob)
{
    p.setStateInformation (blob.data(), (int) blob.size());
}
} // namespace

TEST (State, FreshStateRestoresDefaultsIntoAChangedProcessor)
{
    OcaProcessor fresh, other;
    juce::MemoryBlock blob;
    fresh.getStateInformation (blob);

    changeEverything (other);
    // Without this the last check would also pass if the changes had not taken effect and the
    // restore had done nothing.
    ASSERT_NE (values (other), defaults());
    other.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (values (other), defaults());
}

TEST (State, ChangedValuesSurviveARoundTrip)
{
    OcaProcessor a, b;
    changeEverything (a);
    // A value between whole numbers, outside the six that changeEverything() moves, so the round
    // trip also covers a fraction in this parameter.
    fixture::setParam (a, "bendRange", 2.5f);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (values (b), values (a));
    // Equal snapshots alone would also come from two processors that both stayed at their
    // defaults. These fixed numbers show that the changes were made and carried over.
    EXPECT_FLOAT_EQ (b.getPlainValue (oca::P_TYPE), 5.0f);
    EXPECT_FLOAT_EQ (b.getPlainValue (oca::P_BEND_RANGE), 2.5f);
}

TEST (State, SavedBlobHasTheEnvelopeAndOneLineOfXml)
{
    OcaProcessor proc;
    juce::MemoryBlock blob;
    proc.getStateInformation (blob);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    const auto size = blob.getSize();
    // Guards the reads of the header and the subtractions of 9 below, which would wrap round on a
    // shorter blob because the size is unsigned.
    ASSERT_GT (size, 9u);

    EXPECT_EQ (0, std::memcmp (bytes, "VC2!", 4));
    // Each byte is widened to 32 bits before its shift, and the bytes are read as unsigned so that
    // one above 127 does not spread its sign over the others.
    const juce::uint32 len = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8)
                             | ((juce::uint32) bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    // The 9 bytes left out are the 8 of the header and the closing zero, so the processor's own
    // length covers the text alone.
    EXPECT_EQ (len, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const std::string text (reinterpret_cast<const char*> (bytes) + 8, size - 9);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OCARINA>", 0), 0u) << text;
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_NE (text.find ("<PARAM id=\"bendRange\" value=\"2.0\"/>"), std::string::npos) << text;
    // Parameters still at their defaults are written too. The closing quote is part of the search,
    // so an id is not found merely as the beginning of a longer one.
    for (const auto& r : oca::PARAMS)
        EXPECT_NE (text.find (std::string ("id=\"") + r.id + "\""), std::string::npos) << r.id;
    // The closing tag is 10 characters long, so nothing may follow it, not even a space.
    EXPECT_EQ (text.substr (text.size() - 10), "</OCARINA>");
}

TEST (State, AcceptedBlobsAndWhatTheyDo)
{
    // One blob with a single parameter to look at afterwards. The expected number is a plain
    // value, not one scaled to 0..1.
    struct Case
    {
        const char* name;
        std::string xml;
        const char* id;
        float expected;
    };
    // Each row starts from vol 0.33 and type 3, with the other parameters at their defaults. That
    // separates the outcomes for vol: 0.33 means it was kept, 0.7 means the default was applied,
    // and another number came from the blob.
    const Case cases[] = {
        { "lower-case root", "<ocarina><PARAM id=\"vol\" value=\"0.25\"/></ocarina>", "vol", 0.25f },
        { "type above its range is the last instrument", "<OCARINA><PARAM id=\"type\" value=\"9\"/></OCARINA>", "type", 6.0f },
        { "type between choices snaps", "<OCARINA><PARAM id=\"type\" value=\"2.4\"/></OCARINA>", "type", 2.0f },
        { "a continuous value below its range is limited", "<OCARINA><PARAM id=\"tuneA\" value=\"100\"/></OCARINA>", "tuneA", 415.0f },
        { "a child without a value takes the default", "<OCARINA><PARAM id=\"vol\"/></OCARINA>", "vol", 0.7f },
        { "a missing child keeps the current value", "<OCARINA><PARAM id=\"wet\" value=\"0.9\"/></OCARINA>", "vol", 0.33f },
        { "a value that is not a number changes nothing", "<OCARINA><PARAM id=\"vol\" value=\"nan\"/></OCARINA>", "vol", 0.33f },
        { "an infinite value is limited", "<OCARINA><PARAM id=\"tuneA\" value=\"1e300\"/></OCARINA>", "tuneA", 466.0f },
        { "infinity written out is limited", "<OCARINA><PARAM id=\"tuneA\" value=\"inf\"/></OCARINA>", "tuneA", 466.0f },
        { "an exponent too long for any number is limited", "<OCARINA><PARAM id=\"tuneA\" value=\"1e39999999999999\"/></OCARINA>", "tuneA", 466.0f },
        { "minus infinity is limited", "<OCARINA><PARAM id=\"vol\" value=\"-inf\"/></OCARINA>", "vol", 0.0f },
        { "NaN in capitals changes nothing", "<OCARINA><PARAM id=\"vol\" value=\"NaN\"/></OCARINA>", "vol", 0.33f },
        { "a switch given NaN keeps its value", "<OCARINA><PARAM id=\"legato\" value=\"nan\"/></OCARINA>", "legato", 1.0f },
        { "the instrument given NaN keeps its value", "<OCARINA><PARAM id=\"type\" value=\"nan\"/></OCARINA>", "type", 3.0f },
        { "a repeated attribute counts once, first copy", "<OCARINA><PARAM id=\"sens\" value=\"0.2\" value=\"0.3\"/></OCARINA>", "sens", 0.2f },
        { "an unknown id is carried and ignored", "<OCARINA><PARAM id=\"nope\" value=\"1\"/><PARAM id=\"wet\" value=\"0.1\"/></OCARINA>", "wet", 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each row, so that no row sees what an earlier one restored.
        OcaProcessor proc;
        fixture::setParam (proc, "vol", 0.33f);
        fixture::setParam (proc, "type", 3.0f);
        restore (proc, envelope (c.xml));
        EXPECT_FLOAT_EQ (proc.getPlainValue (oca::paramIndex (c.id)), c.expected);

        // The engine is looked at only after a block has run, since restored values reach it there
        // and not in the restore itself.
        proc.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> out (2, 64);
        juce::MidiBuffer none;
        proc.processBlock (out, none);
        // Looks at the engine's own copy of each parameter, not just the one the row names. NaN
        // compares false both ways, so one that got through would fail here as well.
        for (int i = 0; i < oca::NUM_PARAMS; ++i)
        {
            EXPECT_GE (OcaProcessor::Probe (proc).engine().view().p[i], oca::PARAMS[i].min) << oca::PARAMS[i].id;
            EXPECT_LE (OcaProcessor::Probe (proc).engine().view().p[i], oca::PARAMS[i].max) << oca::PARAMS[i].id;
        }
    }
}

TEST (State, MissingVolKeepsItsValueWhileOthersChange)
{
    OcaProcessor proc;
    fixture::setParam (proc, "vol", 0.33f);
    restore (proc, envelope ("<OCARINA><PARAM id=\"wet\" value=\"0.9\"/><PARAM id=\"size\" value=\"0.2\"/></OCARINA>"));
    // The kept value and the changed ones come from the same blob, so a missing child must not
    // stop the others from being applied.
    EXPECT_FLOAT_EQ (proc.getPlainValue (oca::P_VOL), 0.33f);
    EXPECT_FLOAT_EQ (proc.getPlainValue (oca::P_WET), 0.9f);
    EXPECT_FLOAT_EQ (proc.getPlainValue (oca::P_SIZE), 0.2f);
}

TEST (State, ABlobFromBeforeTheLaterParametersLoadsThemAtTheirDefaults)
{
    // Every parameter of the first release, none of those added since: the
    // session sounds as it was saved, whatever the later ones were set to.
    std::string xml = "<OCARINA>";
    // The texts have six decimals, 0.7 becoming "0.700000". The exact comparison with defaults()
    // therefore relies on defaults that six decimals can express.
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        if (OcaParameters::versionHint (i) == 1)
            xml += "<PARAM id=\"" + std::string (oca::PARAMS[i].id) + "\" value=\"" + std::to_string (oca::PARAMS[i].def) + "\"/>";
    xml += "</OCARINA>";

    OcaProcessor proc;
    // Three later parameters are moved first; otherwise they would match the defaults even if the
    // restore left them alone.
    fixture::setParam (proc, "life", 0.8f);
    fixture::setParam (proc, "vibWidth", 3.0f);
    fixture::setParam (proc, "onset", 0.5f);
    restore (proc, envelope (xml));
    EXPECT_EQ (values (proc), defaults());

    // Any blob without them was saved before them, a partial one too; the
    // older parameters a partial blob lacks still keep their values.
    fixture::setParam (proc, "life", 0.8f);
    // The blob names neither life nor vol, yet they end differently: life goes back to 0 as a
    // later parameter, while vol stays at 0.33 as an older one.
    fixture::setParam (proc, "vol", 0.33f);
    restore (proc, envelope ("<OCARINA><PARAM id=\"wet\" value=\"0.9\"/></OCARINA>"));
    EXPECT_FLOAT_EQ (proc.getPlainValue (oca::P_LIFE), 0.0f);
    EXPECT_FLOAT_EQ (proc.getPlainValue (oca::P_VOL), 0.33f);
}

TEST (State, ABlobFromBeforeTheControllerParametersLoadsThemAtTheirDefaults)
{
    // Saved with every parameter up to the slow onsets: the breath source,
    // curve and MPE it lacks load at their defaults.
    std::string xml = "<OCARINA>";
    // Hints 1 and 2 both count as present here, so only parameters with a higher hint are missing
    // from the blob.
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        if (OcaParameters::versionHint (i) <= 2)
            xml += "<PARAM id=\"" + std::string (oca::PARAMS[i].id) + "\" value=\"" + std::to_string (oca::PARAMS[i].def) + "\"/>";
    xml += "</OCARINA>";

    OcaProcessor proc;
    // These four are absent from the blob and moved beforehand, so the final comparison fails if
    // one of them keeps its value.
    fixture::setParam (proc, "breathCC", 2.0f);
    fixture::setParam (proc, "breathCurve", -0.5f);
    fixture::setParam (proc, "mpe", 1.0f);
    fixture::setParam (proc, "mpeBend", 12.0f);
    restore (proc, envelope (xml));
    EXPECT_EQ (values (proc), defaults());
}

TEST (State, BadBlobsChangeNothingButStillRaiseTheCounter)
{
    // Would set vol to 0.1, while the processors in the loop hold 0.33, so a blob accepted by
    // mistake shows up in the values.
    const std::string good = "<OCARINA><PARAM id=\"vol\" value=\"0.1\"/></OCARINA>";
    auto truncated = envelope (good);
    // Only the header is left, and its length field still announces 49 bytes of text.
    truncated.resize (8);
    auto longer = envelope (good, 100000); // cut to the data present: the text then lacks nothing
    struct Case
    {
        const char* name;
        std::vector<char> blob;
    };
    // The length 0x80000000 is negative when read as a signed number. A length of 20 cuts the text
    // right after the opening quote of the id, so what remains does not parse. The random bytes
    // carry a correct header and a length that fits the five bytes behind it, so they fail on
    // their content.
    const Case cases[] = {
        { "8 bytes", truncated },
        { "empty", {} },
        { "wrong magic", envelope (good, {}, 0x12345678u) },
        { "length 0", envelope (good, 0) },
        { "negative length", envelope (good, 0x80000000u) },
        { "text that does not parse", envelope ("<OCARINA><PARAM id=\"vol\" value=") },
        { "another root", envelope ("<SOMETHING><PARAM id=\"vol\" value=\"0.1\"/></SOMETHING>") },
        { "length shorter than the text", envelope (good, 20) },
        { "random bytes", { 'V', 'C', '2', '!', 5, 0, 0, 0, (char) 0xff, (char) 0xfe, 1, 2, 0 } },
        // Multi-byte leads without their continuation bytes: the framework's
        // parser would read past the text, and then accept the rest.
        { "broken UTF-8 inside the text", envelope ("<OCARINA><PARAM id=\"vol\" value=\"0.1\"/><X a=\"zz\xe1zz\"/></OCARINA>") },
        { "broken UTF-8 at the end", envelope ("<OCARINA><PARAM id=\"vol\" value=\"0.1\"/></OCARINA>\xf1") },
        // The framework's reader would hang on the first and overflow its
        // stack on the second.
        { "instruction before text inside an element", envelope ("<OCARINA><PARAM id=\"vol\" value=\"0.1\"/><?x?>1</OCARINA>") },
        { "entity that names itself", envelope ("<!DOCTYPE OCARINA [<!ENTITY a \"x&a;\">]><OCARINA><PARAM id=\"vol\" value=\"&a;\"/></OCARINA>") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OcaProcessor proc;
        fixture::setParam (proc, "vol", 0.33f);
        const auto before = values (proc);
        // Read after vol is set, because that change may move the counter as well and only the
        // restore is to be counted.
        const int version = proc.getParamVersion();
        // An empty vector may or may not return a null pointer, so null is passed explicitly to
        // make that case the same everywhere.
        proc.setStateInformation (c.blob.empty() ? nullptr : c.blob.data(), (int) c.blob.size());
        EXPECT_EQ (values (proc), before);
        // Exactly one step even for a refused blob, so whoever watches the counter looks again
        // after each attempt.
        EXPECT_EQ (proc.getParamVersion(), version + 1);
    }

    // A length field larger than the data is cut to the data present, which
    // here still holds the whole text.
    OcaProcessor proc;
    // The field says 100000 while 49 bytes follow the header. This blob is accepted, which is why
    // it stands outside the table.
    restore (proc, longer);
    EXPECT_FLOAT_EQ (proc.getPlainValue (oca::P_VOL), 0.1f);
}

TEST (State, BrokenUtf8IsRefusedBeforeParsing)
{
    // The framework alone would accept this blob (the broken sequence sits
    // inside the text, so it reads no further than the blob): the refusal in
    // the cases above is the check's.
    const auto blob = envelope ("<OCARINA><PARAM id=\"vol\" value=\"0.1\"/><X a=\"zz\xe1zz\"/></OCARINA>");
    // The byte 0xe1 opens a three-byte sequence, but plain letters follow. In the literal it must
    // be followed by a character that is no hex digit, such as z, or the escape would take that in
    // too.
    EXPECT_NE (juce::AudioProcessor::getXmlFromBinary (blob.data(), (int) blob.size()), nullptr);
    EXPECT_EQ (OcaState::readXml (blob.data(), (int) blob.size()), nullptr);
    // The same shape with a complete two-byte character in the attribute, which shows that the
    // extra element is not what gets the other blob refused.
    const auto clean = envelope ("<OCARINA><PARAM id=\"vol\" value=\"0.1\"/><X a=\"\xc3\xa9\"/></OCARINA>");
    EXPECT_NE (OcaState::readXml (clean.data(), (int) clean.size()), nullptr) << "valid UTF-8 is fine";
}

TEST (State, WhatARestoreAppliesIsWhatTheNextSaveHolds)
{
    // Odd but parseable blobs: repeated ids, repeated attributes, children of
    // another type, values out of range. Saving and restoring again changes nothing.
    const std::string blobs[] = {
        "<OCARINA><PARAM id=\"sens\" value=\"\" value=\"0.3\"/></OCARINA>",
        "<OCARINA><PARAM id=\"release\" value=\"0.1\"/><PARAM id=\"release\" value=\"0.9\"/></OCARINA>",
        "<OCARINA><X id=\"size\" value=\"5.4\"/><PARAM id=\"ski\" value=\"1\"/></OCARINA>",
        "<OCARINA><PARAM id=\"vol\" value=\"0.5\"><PARAM id=\"wet\" value=\"1\"/></PARAM></OCARINA>",
    };
    for (const auto& xml : blobs)
    {
        SCOPED_TRACE (xml);
        OcaProcessor proc;
        restore (proc, envelope (xml));
        // Which value each odd blob leads to is not checked here, only that saving and restoring
        // it leaves every parameter exactly where it was.
        const auto restored = values (proc);
        juce::MemoryBlock saved;
        proc.getStateInformation (saved);
        proc.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (values (proc), restored);
    }
}

TEST (State, EveryRestoreRaisesTheCounter)
{
    OcaProcessor proc;
    juce::MemoryBlock blob;
    proc.getStateInformation (blob);
    // The same blob each time, holding the values already set, so the counter must rise even when
    // no parameter changes.
    for (int i = 0; i < 3; ++i)
    {
        const int before = proc.getParamVersion();
        proc.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_GE (proc.getParamVersion(), before + 1);
    }
}

TEST (State, RestoredValuesReachTheEngineAtTheNextBlock)
{
    auto proc = fixture::prepared();
    fixture::run (*proc, 64);
    restore (*proc, envelope ("<OCARINA><PARAM id=\"type\" value=\"3\"/><PARAM id=\"vol\" value=\"0.2\"/></OCARINA>"));
    // The restore has returned but no block has run since, so the engine still plays the earlier
    // instrument.
    EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().p.type, 0.0);
    fixture::run (*proc, 64);
    EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().p.type, 3.0);
    // The value passes through a float on its way, so the engine holds 0.2f widened to double,
    // which is not equal to the literal 0.2.
    EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().p.vol, (double) 0.2f);
    // The instrument's own table must have changed along with the type number.
    EXPECT_STREQ (OcaProcessor::Probe (*proc).engine().view().T.name, "Tin Whistle in D");
}
