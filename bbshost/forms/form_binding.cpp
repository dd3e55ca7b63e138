// form_binding.cpp - the form services of the module binding
// (bbs/host_session.h, form_binding.h), except form_room's screen lookup.
#include "bbshost/forms/form_binding.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_definition.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/messages/message_service.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

// The form area of a host, and the binding's exported view of it: while the
// context is current, form_area, form_answers, form_fields and
// form_error_text are this host's; when it leaves they are taken back.
struct FormArea final : ServiceState {
    std::vector<char> area;
    std::vector<char> answers;
    std::size_t reserved = 0;
    // Where form_fields points after a failed form_room mode 1.
    FormFieldDescriptor spare_descriptor{};
    FormFields spare_fields{0, -1, &spare_descriptor};
    // The binding's variables while the context is not current.
    FormFields *fields = nullptr;
    char error_text[FORM_ERROR_TEXT_SIZE] = {};

    void enter() override {
        form_area = area.empty() ? nullptr : area.data();
        form_answers = answers.empty() ? nullptr : answers.data();
        form_fields = fields;
        std::memcpy(form_error_text, error_text, sizeof form_error_text);
    }
    void leave() override {
        fields = form_fields;
        std::memcpy(error_text, form_error_text, sizeof error_text);
        form_area = nullptr;
        form_answers = nullptr;
        form_fields = nullptr;
        std::memset(form_error_text, 0, sizeof form_error_text);
    }
};

FormArea &area_state() { return host_context().get<FormArea>(Service::form_binding); }

void point_at_spare() {
    FormArea &fa = area_state();
    fa.spare_descriptor = FormFieldDescriptor{};
    fa.spare_fields = FormFields{0, -1, &fa.spare_descriptor};
    form_fields = &fa.spare_fields;
}

// The bytes from P to the end of BUFFER when P lies inside it, else SIZE.
std::size_t bounded(const std::vector<char> &buffer, const char *p, std::size_t size) {
    if (buffer.empty()) return size;
    const char *begin = buffer.data();
    const char *end = begin + buffer.size();
    if (p >= begin && p < end) return std::min(size, static_cast<std::size_t>(end - p));
    return size;
}

}  // namespace

int16_t form_room_with_screen(const Screen *screen, int16_t screen_number,
                              const char *template_text, int16_t mode) {
    const int16_t channel = current_channel;
    auto failed = [&](const std::string &what) -> int16_t {
        host_fail(fmt::format("form_room mode {}: {}", mode, what));
        if (mode == 1) {
            discard_prepared_form(channel);
            point_at_spare();
        }
        return 0;
    };
    if (mode != 0 && mode != 1) return failed("the mode must be 0 (size) or 1 (prepare)");
    if (template_text == nullptr) return failed(fmt::format("screen {}: no field template", screen_number));
    if (screen == nullptr) {
        // A message file that failed to open has been reported already; its
        // screens are missing as a consequence, not a fault of their own.
        const MESSAGE_FILE file = current_message_file();
        if (file != nullptr && message_file_contents(file) == nullptr) {
            if (mode == 1) {
                discard_prepared_form(channel);
                point_at_spare();
            }
            return 0;
        }
        return failed(fmt::format("screen {} is not in the current message file", screen_number));
    }
    FormDefinition definition;
    try {
        definition = build_form_definition(*screen, template_text, screen_number);
    } catch (const FormTemplateError &e) {
        return failed(fmt::format("screen {}: {}", screen_number, e.what()));
    } catch (const std::exception &e) {
        return failed(e.what());
    }
    const auto size = static_cast<int16_t>(definition.answer_size);
    if (mode == 0) return size;
    if (prepare_form(channel, std::move(definition)) == nullptr)
        return failed(fmt::format("a form already runs on channel {}", channel));
    return size;
}

std::size_t reserved_form_space_size() { return area_state().reserved; }

void release_form_space() {
    FormArea &fa = area_state();
    fa.area.clear();
    fa.answers.clear();
    fa.area.shrink_to_fit();
    fa.answers.shrink_to_fit();
    fa.reserved = 0;
    form_area = nullptr;
    form_answers = nullptr;
}

}  // namespace bbshost

using namespace bbshost;

extern "C" {

void reserve_form_space(int16_t size) {
    FormArea &fa = area_state();
    trace_callf("reserve_form_space", "{}", size);
    // A size of 0 after a failure already reported (a form that could not be
    // sized) is its consequence and not reported again.
    if (size <= 0 && host_failures().empty())
        host_fail(fmt::format("reserve_form_space: size {} is not positive", size));
    fa.reserved = size > 0 ? static_cast<std::size_t>(size) : 0;
    // One byte at least, so that the pointers are never null.
    fa.area.assign(std::max<std::size_t>(fa.reserved, 1), '\0');
    fa.answers.assign(std::max<std::size_t>(fa.reserved, 1), '\0');
    form_area = fa.area.data();
    form_answers = fa.answers.data();
}

void form_load(void *area, int16_t size, const char *answers) {
    FormArea &fa = area_state();
    (void)area;
    trace_callf("form_load", "{}", size);
    if (answers == nullptr || size <= 0) {
        host_fail(fmt::format("form_load: no answers to load on channel {}", current_channel));
        return;
    }
    std::size_t limit = static_cast<std::size_t>(size);
    limit = bounded(fa.answers, answers, limit);
    limit = bounded(fa.area, answers, limit);
    if (!load_form_answers(current_channel, answers, limit))
        host_fail(fmt::format("form_load: no form prepared on channel {} (form_room mode 1 first)",
                              current_channel));
}

void form_background(void) {
    trace_call("form_background");
    if (!mark_form_background(current_channel))
        host_fail(fmt::format("form_background: no form on channel {}", current_channel));
}

void form_run(FORM_CHECK check, FORM_COMPLETION completion) {
    trace_call("form_run");
    if (!run_form(current_channel, check, completion))
        host_fail(fmt::format("form_run: no form prepared on channel {} (or one runs already)",
                              current_channel));
}

void form_answer(int16_t field, char *destination, int16_t size) {
    trace_callf("form_answer", "{} {}", field, size);
    if (destination == nullptr || size <= 0) return;
    const FormState *form = form_state(current_channel);
    const std::string empty;
    const std::string &answer =
        form != nullptr && form->valid_field(field) ? form->answers[static_cast<std::size_t>(field)] : empty;
    const std::size_t n = std::min(answer.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(destination, answer.data(), n);
    destination[n] = '\0';
}

int16_t form_default_check(int16_t field, const char *answer) {
    trace_callf("form_default_check", "{}", field);
    const FormState *form = form_state(current_channel);
    return form == nullptr ? -1 : default_verdict(*form, field, answer);
}

void form_notice(int16_t code) {
    trace_callf("form_notice", "{}", code);
    show_form_notice(current_channel, code == 7);
}

void form_prelude(void) {
    trace_call("form_prelude");
    discard_prepared_form(current_channel);
    std::memset(form_error_text, 0, sizeof form_error_text);
}

}
