// The lower MPE zone: which channels carry one note each, and the registered
// parameters that configure it. Plain C++ so tests need no framework.
#pragma once

namespace OcaMidi
{
struct MpeZone
{
    static constexpr int channels = 16;
    static constexpr int managerChannel = 0; // channel 1
    static constexpr int rpnBendRange = 0;
    static constexpr int rpnZone = 6;        // the MPE configuration message
    static constexpr int rpnNone = 0x3FFF;
    // What a member channel's bend range is set to when the zone is configured.
    static constexpr int defaultMemberBend = 48;

    // What a registered-parameter data entry asks of the instrument.
    enum class Request
    {
        none,
        memberBendRange, // "mpeBend" to value semitones
        zone,            // the zone now has value member channels
    };
    struct Outcome
    {
        Request request = Request::none;
        int value = 0;
    };

    int members = 15; // member channels 2 .. members + 1
    int rpn[channels] = {};

    MpeZone() { reset(); }

    void reset()
    {
        members = 15;
        for (int& r : rpn)
            r = rpnNone;
    }

    bool isMember (int ch) const noexcept { return ch > managerChannel && ch <= members; }

    // Controllers 101, 100 and 6 on channel ch; true when the message was one
    // of them (it then does nothing else).
    bool control (int ch, int controller, int value, Outcome& out) noexcept
    {
        if (ch < 0 || ch >= channels)
            return false;
        switch (controller)
        {
            case 101: rpn[ch] = ((value & 0x7F) << 7) | (rpn[ch] & 0x7F); return true;
            case 100: rpn[ch] = (rpn[ch] & ~0x7F) | (value & 0x7F); return true;
            case 6: break;
            default: return false;
        }
        if (rpn[ch] == rpnZone && ch == managerChannel)
        {
            // A zone of 0 members turns it off: every channel plays as without MPE.
            members = value > 15 ? 15 : value;
            out = { Request::zone, members };
        }
        else if (rpn[ch] == rpnBendRange && isMember (ch))
        {
            out = { Request::memberBendRange, value < 1 ? 1 : (value > 96 ? 96 : value) };
        }
        return true;
    }
};
} // namespace OcaMidi
