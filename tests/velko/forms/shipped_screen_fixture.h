// shipped_screen_fixture.h - the module's form screens and templates on the
// host's form engine, without the module running: the shipped velko.mcv is
// open, so that form_room finds screens 28, 29 and 30, and a form runs with
// the scripted check and completion of the host's form tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "form_test_support.h"

namespace velko_test {

class ShippedScreenFixture : public bbshost::form_test::FormFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Prepares and runs TEMPLATE_TEXT on screen SCREEN on channel 0 as the
    // module's editors do, every answer empty, PROTECT protected, with the
    // scripted module's routines.
    void open_shipped_form(int16_t screen, const std::string &template_text, const std::vector<int> &protect = {});
};

}  // namespace velko_test
