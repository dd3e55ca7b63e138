// json_writer.h - JSON text written as it goes, for the console's answers:
// no tree is built, so 10,000 rows cost their characters and nothing more.
// Strings are escaped as RFC 8259 asks ('"', '\\', control bytes as \u00XX),
// '<', '>' and '&' as \u003c, \u003e, \u0026 (the text stays inert wherever
// it lands), and bytes that are not UTF-8 become U+FFFD, so the text is
// always valid JSON whatever a user id holds.
//
// The writer puts the commas; it does not check that objects and arrays
// are closed in order (the code that writes them is short and tested).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

class JsonWriter {
public:
    JsonWriter &begin_object();
    JsonWriter &end_object();
    JsonWriter &begin_array();
    JsonWriter &end_array();
    // The name of the next member of an object.
    JsonWriter &key(std::string_view name);

    JsonWriter &value(std::string_view text);
    JsonWriter &value(const char *text) { return value(std::string_view(text)); }
    JsonWriter &value(const std::string &text) { return value(std::string_view(text)); }
    JsonWriter &value(int64_t number);
    JsonWriter &value(int32_t number) { return value(int64_t{number}); }
    JsonWriter &value(int16_t number) { return value(int64_t{number}); }
    JsonWriter &value(bool flag);
    JsonWriter &null();
    // Nothing: null.
    template <class T>
    JsonWriter &value(const std::optional<T> &maybe) {
        return maybe ? value(*maybe) : null();
    }
    // A member: key then value.
    template <class T>
    JsonWriter &member(std::string_view name, const T &v) {
        key(name);
        return value(v);
    }

    const std::string &text() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

private:
    void before_value();

    std::string out_;
    std::vector<bool> first_;  // per open object or array: nothing written in it yet
    bool after_key_ = false;
};

// TEXT as a JSON string, quotes included.
std::string json_string(std::string_view text);

}  // namespace bbshost
