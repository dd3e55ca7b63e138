// shipped_screen_fixture.cpp - the shipped message file open around each
// test (shipped_screen_fixture.h).
#include "shipped_screen_fixture.h"

#include <cstring>

#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_binding.h"
#include "bbshost/messages/message_service.h"
#include "velko/core/message_numbers.h"

namespace velko_test {

// Opens the shipped message file on top of the host's form fixture and runs one of its screens
// through the steps form_room, form_load, form_background and form_run. Setup and teardown mirror
// each other: the base fixture comes up first and goes down last. The steps share the host's
// current channel and user, which are set before the first of them.
void ShippedScreenFixture::SetUp() {
    FormFixture::SetUp();
    bbshost::set_data_folder(VELKO_SOURCE_DATA);
    module_title(VELKO_DESCRIPTION_FILE_NAME);
    open_message_file(VELKO_MESSAGE_FILE_NAME);
    ASSERT_TRUE(bbshost::host_failures().empty()) << bbshost::host_failures().front();
}

void ShippedScreenFixture::TearDown() {
    bbshost::close_all_message_files();
    FormFixture::TearDown();
}

void ShippedScreenFixture::open_shipped_form(int16_t screen, const std::string &template_text,
                                             const std::vector<int> &protect) {
    current_channel = 0;
    current_user = &sessions_[0];
    const int16_t size = form_room(screen, template_text.c_str(), FORM_ROOM_SIZE);
    reserve_form_space(size);
    // The preparing call must report the same size as the measuring one, because the space was
    // reserved from that first figure.
    ASSERT_EQ(form_room(screen, template_text.c_str(), FORM_ROOM_PREPARE), size);
    const std::string text = bbshost::form_test::answer_string({});
    std::memcpy(form_answers, text.data(), text.size());
    form_load(form_area, size, form_answers);
    form_background();
    // Protection is set after loading and before the form runs.
    for (int field : protect) form_fields->fields[field].flags |= FORM_FIELD_PROTECTED;
    form_run(bbshost::form_test::scripted_check, bbshost::form_test::scripted_completion);
    ASSERT_TRUE(bbshost::host_failures().empty()) << bbshost::host_failures().front();
}

}  // namespace velko_test
