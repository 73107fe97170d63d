#include "PageJson.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace ocaweb
{
namespace
{
// The numbers, in the order they appear, that stand for an infinity.
using Infinities = std::vector<std::pair<std::size_t, double>>;

// Builds the framework's values straight from the parser's events: no
// intermediate document, and no recursion on either side.
class VarBuilder
{
public:
    using json = nlohmann::json;

    explicit VarBuilder (const Infinities& i) : infinities (i) {}

    juce::var result;
    std::string error;
    // Set when the parser stopped at a number beyond a double's range.
    bool overflowed = false;
    std::size_t overflowEnd = 0, numbersSeen = 0;
    std::string overflowToken;

    bool null() { return put (juce::var()); }
    bool boolean (bool b) { return put (b); }

    bool number_integer (json::number_integer_t i)
    {
        if (standsForInfinity())
            return put (infinities[nextInfinity++].second);
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
            return put ((int) i);
        return put ((juce::int64) i);
    }

    bool number_unsigned (json::number_unsigned_t u)
    {
        if (standsForInfinity())
            return put (infinities[nextInfinity++].second);
        if (u <= (json::number_unsigned_t) std::numeric_limits<int>::max())
            return put ((int) u);
        if (u <= (json::number_unsigned_t) std::numeric_limits<juce::int64>::max())
            return put ((juce::int64) u);
        return put ((double) u);
    }

    bool number_float (json::number_float_t d, const json::string_t&)
    {
        standsForInfinity();
        return put (d);
    }
    bool string (json::string_t& s) { return put (juce::String::fromUTF8 (s.data(), (int) s.size())); }
    bool binary (json::binary_t&) { return fail ("binary value"); }

    bool start_object (std::size_t) { return open (juce::var (new juce::DynamicObject())); }
    bool start_array (std::size_t) { return open (juce::var (juce::Array<juce::var>())); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key (json::string_t& k)
    {
        if (k.empty())
            return fail ("empty property name");
        pendingKey = juce::Identifier (juce::String::fromUTF8 (k.data(), (int) k.size()));
        return true;
    }

    bool parse_error (std::size_t position, const std::string& token, const nlohmann::detail::exception& e)
    {
        if (dynamic_cast<const nlohmann::detail::out_of_range*> (&e) != nullptr && e.id == 406)
        {
            overflowed = true;
            overflowEnd = position;
            overflowToken = token;
        }
        return fail (e.what());
    }

private:
    const Infinities& infinities;
    std::size_t nextInfinity = 0;
    std::vector<juce::var> containers;
    juce::Identifier pendingKey;

    // Counts every number; true when this one was an infinity written as digits.
    bool standsForInfinity()
    {
        const auto index = numbersSeen++;
        return nextInfinity < infinities.size() && infinities[nextInfinity].first == index;
    }

    bool fail (std::string what)
    {
        if (error.empty())
            error = std::move (what);
        return false;
    }

    bool put (juce::var v)
    {
        if (containers.empty())
        {
            if (! (v.isObject() || v.isArray()))
                return fail ("expected an object or an array");
            result = std::move (v);
            return true;
        }
        auto& parent = containers.back();
        if (auto* list = parent.getArray())
            list->add (std::move (v));
        else
            parent.getDynamicObject()->setProperty (pendingKey, std::move (v));
        return true;
    }

    bool open (juce::var container)
    {
        if ((int) containers.size() >= maxPageJsonDepth)
            return fail ("nested too deep");
        if (! put (container))
            return false;
        containers.push_back (std::move (container));
        return true;
    }

    bool close()
    {
        containers.pop_back();
        return true;
    }
};
} // namespace

juce::Result parsePageJson (const std::string& json, juce::var& result)
{
    // The parser refuses a number beyond a double's range, which the page's
    // readers take as an infinity (and then limit). Each such number is
    // blanked to a 0 of the same width, the text parsed again, and that 0
    // read as the infinity. A message with many of them is refused instead.
    constexpr std::size_t maxInfinities = 16;
    Infinities infinities;
    std::string blanked;
    const std::string* text = &json;
    for (;;)
    {
        VarBuilder builder (infinities);
        if (nlohmann::json::sax_parse (*text, &builder, nlohmann::json::input_format_t::json, true))
        {
            result = std::move (builder.result);
            return juce::Result::ok();
        }
        const auto length = builder.overflowToken.size();
        const bool blankable = builder.overflowed && length > 0 && length <= builder.overflowEnd
                               && text->compare (builder.overflowEnd - length, length, builder.overflowToken) == 0
                               && infinities.size() < maxInfinities;
        if (! blankable)
        {
            result = juce::var();
            return juce::Result::fail (builder.error.empty() ? juce::String ("not JSON") : juce::String (builder.error));
        }
        if (text == &json)
        {
            blanked = json;
            text = &blanked;
        }
        const auto start = builder.overflowEnd - length;
        infinities.emplace_back (builder.numbersSeen, builder.overflowToken[0] == '-' ? -HUGE_VAL : HUGE_VAL);
        blanked.replace (start, length, "0" + std::string (length - 1, ' '));
    }
}
} // namespace ocaweb
