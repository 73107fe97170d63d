#include "PageJson.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <vector>

namespace ocaweb
{
namespace
{
// Builds the framework's values straight from the parser's events: no
// intermediate document, and no recursion on either side.
class VarBuilder
{
public:
    using json = nlohmann::json;

    juce::var result;
    std::string error;

    bool null() { return put (juce::var()); }
    bool boolean (bool b) { return put (b); }

    bool number_integer (json::number_integer_t i)
    {
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
            return put ((int) i);
        return put ((juce::int64) i);
    }

    bool number_unsigned (json::number_unsigned_t u)
    {
        if (u <= (json::number_unsigned_t) std::numeric_limits<int>::max())
            return put ((int) u);
        if (u <= (json::number_unsigned_t) std::numeric_limits<juce::int64>::max())
            return put ((juce::int64) u);
        return put ((double) u);
    }

    bool number_float (json::number_float_t d, const json::string_t&) { return put (d); }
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

    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception& e) { return fail (e.what()); }

private:
    std::vector<juce::var> containers;
    juce::Identifier pendingKey;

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
    VarBuilder builder;
    const bool ok = nlohmann::json::sax_parse (json, &builder, nlohmann::json::input_format_t::json, true);
    if (! ok)
    {
        result = juce::var();
        return juce::Result::fail (builder.error.empty() ? juce::String ("not JSON") : juce::String (builder.error));
    }
    result = std::move (builder.result);
    return juce::Result::ok();
}
} // namespace ocaweb
