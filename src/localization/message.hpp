#pragma once
// What a lower layer tells the user, as data: a catalogue key and the values of its placeholders.
// The sentence is made only where the language is known, so a path or a title is never touched
// by a translation.

#include <map>
#include <string>
#include <string_view>

namespace tarnwell::localization {

struct Message {
    std::string key;
    // Placeholder name → value, inserted as it is.
    std::map<std::string, std::string> args = {};

    bool operator==(const Message&) const = default;
};

// The catalogue text of the key in language with the placeholders filled in.
std::string render(const Message& message, std::string_view language);

} // namespace tarnwell::localization
