// form_session.h - a sysop in the VELKO console with a form open, driven
// through the host's form driver as a terminal would: move to a field, type,
// choose SAVE, EDIT or QUIT.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "velko/core/module_data.h"

namespace velko_test {

struct FormSession {
    std::unique_ptr<bbshost::TestHost> host;
    int16_t channel = 0;  // the sysop's

    explicit FormSession(VelkoOptions options = {}, int16_t on_channel = 0) : channel(on_channel) {
        options.tagged_messages = true;
        host = start_velko(options);
        host->log_on(channel, sysop_user());
        host->enter_module(channel, {}, "");
        host->take_output(channel);
    }

    // A console line, e.g. "R A" (rate form, add), "R E 5", "C 3", "R R".
    void open(const std::string &line) {
        host->send_line(channel, line);
        host->take_output(channel);
        ASSERT_TRUE(bbshost::form_running(channel)) << line;
    }

    int current() const { return bbshost::form_current_field(channel); }

    // Moves on with Tab until FIELD is reached; false when a check keeps the
    // user where they are or the field is never reached.
    bool go_to(int field, bbshost::FormKey key = bbshost::FormKey::next) {
        for (int steps = 0; steps < 400 && current() != field; ++steps) {
            const int before = current();
            bbshost::form_key(channel, key);
            if (current() == before) return false;
        }
        return current() == field;
    }

    // Replaces FIELD's answer with TEXT (the check runs when the field is left).
    bool set(int field, const std::string &text) {
        if (!go_to(field)) return false;
        bbshost::form_key(channel, bbshost::FormKey::clear_field);
        return bbshost::form_type(channel, text);
    }

    std::string answer(int field) const { return bbshost::form_field_answer(channel, field); }

    bool field_protected(int field) const {
        const bbshost::FormState *form = bbshost::form_state(channel);
        return form != nullptr && form->is_protected(field);
    }

    // Ends the form with CHOICE at DONE_FIELD; the output that followed.
    // BACKWARD moves there with Shift-Tab, past the first field to the last.
    std::string finish(int done_field, const std::string &choice, bool backward = false) {
        EXPECT_TRUE(go_to(done_field, backward ? bbshost::FormKey::previous : bbshost::FormKey::next));
        host->take_output(channel);
        bbshost::form_choose(channel, choice);
        return host->take_output(channel);
    }

    // The host's answer area as the launch left it, form_answer_size bytes.
    static std::string answer_area() { return std::string(form_answers, static_cast<size_t>(form_answer_size)); }

    // Runs CHECK (a module field check) for the user on channel 0 as the host
    // does; the verdict, and the answer and error text it left.
    struct Verdict {
        int16_t verdict;
        std::string answer;
        std::string error;
    };
    static Verdict check(int16_t (*routine)(int16_t, char *), int16_t field, const std::string &text) {
        current_channel = 0;
        char buffer[64];
        std::memset(buffer, 0, sizeof buffer);
        std::strncpy(buffer, text.c_str(), sizeof buffer - 1);
        std::memset(form_error_text, 0, sizeof form_error_text);
        const int16_t verdict = routine(field, buffer);
        return {verdict, buffer, std::string(form_error_text)};
    }
};

// The answer string of the fields named by TEMPLATE_TEXT, but DONE, with
// VALUES, each item ended by a zero byte, then one more, padded with zero
// bytes to SIZE.
inline std::string answer_string(const char *template_text, const std::vector<std::string> &values, size_t size) {
    std::string fields(template_text);
    fields = fields.substr(0, fields.find(" DONE("));
    std::vector<std::string> names;
    std::string name;
    for (const char *p = fields.c_str();; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!name.empty()) names.push_back(name);
            name.clear();
            if (*p == '\0') break;
        } else {
            name += *p;
        }
    }
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        out += names[i] + "=" + (i < values.size() ? values[i] : std::string());
        out += '\0';
    }
    out += '\0';
    out.resize(size, '\0');
    return out;
}

}  // namespace velko_test
