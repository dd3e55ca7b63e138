// message_service_test.cpp - the message services of the module binding on
// real files in a temporary data folder: opening and checking, options,
// printing into the pending output, selection and closing, screens, titles.
#include <gtest/gtest.h>

#include <cstdarg>
#include <fstream>
#include <functional>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/messages/message_service.h"
#include "bbshost/core/temp_folder.h"
#include "bbshost/runtime/trace_capture.h"

namespace bbshost {
namespace {

// Message 30 of the good file is left undeclared on purpose of the tests below: a message without
// conversions opens all the same. The message_file line ties this description to the file name
// that open_message_file is given.
const char *const description_text = R"(
title = "Test Module With A Rather Long Title"
message_file = "test.mcv"
[options]
3 = "yesno"
4 = "number"
[messages]
10 = ["text"]
22 = ["number", "number"]
25 = ["text", "text"]
[screens]
numbers = [28]
)";

const char *const good_file = R"(option 3 yesno = yes
option 4 number 0..32767 = 10
message 10 = "\e[1mVELKO\e[0m %s\n"
message 22 = "%2d|%-5d|\n"
message 25 = "VELKO %s: %s credits per minute\n"
message 30 = "no arguments\n"
screen 28 <<END
Rate _____   Done ____
END
)";

// Members are destroyed in reverse order, so the context declared first outlives the folder and
// the trace.
class MessageServiceTest : public testing::Test {
protected:
    // Every service used here keeps its state in this context.
    ScopedHostContext context_;
    TempFolder folder_{"bbshost-messages"};
    TraceCapture trace_;

    // The data folder must be set before the description is loaded by its bare name. The message
    // file is written but not opened, so a test can still replace it before its own open. Channel
    // 0 is the start value that tests rely on when they read pending_output(0).
    void SetUp() override {
        set_data_folder(folder_.path());
        write("TEST.MDF", description_text);
        write("test.mcv", good_file);
        current_channel = 0;
        load_module_description("TEST.MDF");
    }
    // Replaces the whole file if it exists. Binary mode keeps the line ends as given, and the
    // temporary stream is closed at the end of the statement, so the contents are written out
    // before the next call reads them.
    void write(const std::string &name, const std::string &text) {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
};

// Supplies the va_list that format_message_v needs. The number is an int because va_start must not
// be used on a parameter of a type that is promoted, such as int16_t. Nothing checks the arguments
// behind the dots, so a caller has to pass the kinds the message declares, with a null text cast
// to const char *.
std::string format(int number, ...) {
    va_list args;
    va_start(args, number);
    std::string text = format_message_v(static_cast<int16_t>(number), args);
    va_end(args);
    return text;
}

TEST_F(MessageServiceTest, OpensReadsOptionsAndPrintsIntoPendingOutput) {
    MESSAGE_FILE file = open_message_file("test.mcv");
    EXPECT_EQ(current_message_file(), file);
    EXPECT_EQ(yes_no_option(3), 1);
    EXPECT_EQ(numeric_option(4, 0, 32767), 10);
    // Changed after the file was opened, to show that output follows the channel current at the
    // time of printing: channel 3 gets the text and channel 0 stays empty.
    current_channel = 3;
    print_message(22, 16, 300);
    print_message(10, "1.03");
    print_message(30);
    // In "%2d|%-5d|" the 16 fills its width exactly and the 300 is padded on the right to five
    // columns, which gives "16|300  |".
    EXPECT_EQ(pending_output(3), "16|300  |\r\n\x1b[1mVELKO\x1b[0m 1.03\r\nno arguments\r\n");
    EXPECT_EQ(pending_output(0), "");
    close_message_file(file);
    EXPECT_TRUE(host_failures().empty()) << host_failures().front();
    // The list is compared whole, so it also shows what leaves no trace: the queries
    // current_message_file and pending_output, and the arguments that were printed. The bounds of
    // numeric_option are traced, its answer is not.
    EXPECT_EQ(trace_.take(), (std::vector<std::string>{
                               "open_message_file test.mcv", "yes_no_option 3",
                               "numeric_option 4 0 32767", "print_message 22",
                               "print_message 10", "print_message 30",
                               "close_message_file test.mcv"}));
}

TEST_F(MessageServiceTest, FormatsByTheDeclaredKinds) {
    open_message_file("test.mcv");
    // The blanks at the start of the second argument are kept, so three blanks follow the colon:
    // one from the text and two from the argument.
    EXPECT_EQ(format(25, "1.03", "  152"), "VELKO 1.03:   152 credits per minute\r\n");
    // A null text prints as an empty one. The second value goes in as text because 292767 is
    // beyond the 32767 that a number argument can hold.
    EXPECT_EQ(format(25, static_cast<const char *>(nullptr), "292767"),
              "VELKO : 292767 credits per minute\r\n");
    EXPECT_EQ(format_message(22, {int16_t{1}, int16_t{-5}}), " 1|-5   |\r\n");
    EXPECT_TRUE(host_failures().empty());
}

// A text that opens prints: repeated flags (which {fmt}'s printf parser once
// read as a number too big), and widths and precisions in bytes.
TEST_F(MessageServiceTest, EveryTextThatOpensPrints) {
    const std::string file = R"(option 3 yesno = yes
option 4 number 0..32767 = 10
message 10 = "[%6.3s]"
message 22 = "%000000000005d|%-0005d|"
message 25 = "%s %s"
screen 28 <<END
Rate _____   Done ____
END
)";
    // Has to come before the open, which is when the file is read and checked.
    write("test.mcv", file);
    open_message_file("test.mcv");
    ASSERT_TRUE(host_failures().empty()) << host_failures().front();
    current_channel = 1;
    // Catches anything the formatter might log while printing; the capture must be ended before
    // another one starts.
    testing::internal::CaptureStderr();
    print_message(22, 16, -300);
    print_message(10, "\xc3\x84\xc3\x96");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The run of zeros is one repeated flag before width 5, so 16 gives "00016", and '-' overrides
    // '0' for -300. The precision cuts the four bytes of the text to three, through the middle of
    // its second character, and three blanks fill it up to width 6.
    EXPECT_EQ(pending_output(1), "00016|-300 |[   \xc3\x84\xc3]");
    EXPECT_TRUE(host_failures().empty());
}

// A failure after start-up has no one to read the failure list, so it goes to
// the console log at once; during a start-up step it is only collected.
TEST_F(MessageServiceTest, RunTimeFailuresReachTheConsoleLog) {
    // The action runs twice for each case, once logging and once collecting, so it must cause the
    // same failure both times. The logged part is looked for in the console line as well as in the
    // failure list.
    struct Case {
        const char *name;
        std::function<void()> act;
        const char *logged;  // part of the console log line
    };
    const std::vector<Case> cases = {
        {"missing message", [] { print_message(99); }, "test.mcv: message 99: missing"},
        {"number beyond 16 bits", [] { print_message(40000); },
         "print_message 40000: expected a message number from 0 to 32767"},
        {"negative number", [] { print_message(-1); }, "print_message -1: expected"},
        {"no file selected",
         [] {
             // Unselecting belongs to the action because opening the file in the loop selects it
             // again.
             select_message_file(nullptr);
             print_message(10, "x");
         },
         "message 10: no message file is selected"},
        {"option out of the module's bounds", [] { numeric_option(4, 0, 5); },
         "option 4: expected a value from 0 to 5, found 10"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open_message_file("test.mcv");
        // Cleared after the open, so that a failure found below can only come from the action.
        clear_host_failures();
        testing::internal::CaptureStderr();
        c.act();
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find("bbshost: failure: "), std::string::npos) << logged;
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        ASSERT_FALSE(host_failures().empty());
        EXPECT_NE(host_failures().back().find(c.logged), std::string::npos);

        // Without this the failure of the first round would still be in the list and would hide
        // one that the second round did not record.
        clear_host_failures();
        testing::internal::CaptureStderr();
        {
            // Collecting lasts as long as this object lives, so the braces end it before
            // collecting_failures is expected to be false again.
            const FailureCollection collecting;
            EXPECT_TRUE(collecting_failures());
            c.act();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_FALSE(host_failures().empty());
        EXPECT_NE(host_failures().back().find(c.logged), std::string::npos);
        EXPECT_FALSE(collecting_failures());
        // Lets the next case start with no file open and none selected.
        close_all_message_files();
    }
}

TEST_F(MessageServiceTest, LoggedFailuresShowControlBytesAndKeepABoundedList) {
    testing::internal::CaptureStderr();
    // The log writes control bytes as \x1b and \x0a, so a failure stays on one line and cannot
    // steer the terminal. The list keeps the bytes unchanged.
    host_fail("a\x1b[2Jb\nc");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bbshost: failure: a\\x1b[2Jb\\x0ac\n");
    EXPECT_EQ(host_failures().back(), "a\x1b[2Jb\nc");  // kept as reported

    testing::internal::CaptureStderr();
    // Reports three times the limit, numbered from 0. If the limit were 100, numbers 0 to 299
    // would be reported and 200 to 299 kept: the oldest are dropped first. The capture keeps these
    // lines out of the test's own output.
    for (std::size_t i = 0; i < 3 * max_kept_failures; ++i) host_fail(std::to_string(i));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(host_failures().size(), max_kept_failures);
    EXPECT_EQ(host_failures().back(), std::to_string(3 * max_kept_failures - 1));
    EXPECT_EQ(host_failures().front(), std::to_string(2 * max_kept_failures));
}

struct OpenFailureCase {
    const char *name;
    const char *file_name;  // opened
    std::string contents;   // written to test.mcv; empty: the good file
    std::string expected;   // part of the one failure
};
void PrintTo(const OpenFailureCase &c, std::ostream *out) { *out << c.name; }

// The parameter comes through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class OpenFailureTest : public MessageServiceTest,
                        public testing::WithParamInterface<OpenFailureCase> {};

// A failed open still yields a handle that becomes the current file, but one without contents.
// Later calls on it answer with 0, no output or a null screen, so a module that goes on after the
// failure gets neutral answers.
TEST_P(OpenFailureTest, ReportsAndAnswersHarmlessly) {
    const OpenFailureCase &c = GetParam();
    if (!c.contents.empty()) write("test.mcv", c.contents);
    MESSAGE_FILE file = open_message_file(c.file_name);
    ASSERT_NE(file, nullptr);
    ASSERT_FALSE(host_failures().empty());
    EXPECT_NE(host_failures().front().find(c.expected), std::string::npos)
        << host_failures().front();
    // Taken before the calls below, which would each add a failure if the state of the file were
    // reported again.
    std::size_t failures = host_failures().size();
    EXPECT_EQ(current_message_file(), file);
    EXPECT_EQ(message_file_contents(file), nullptr);
    EXPECT_EQ(yes_no_option(3), 0);
    EXPECT_EQ(numeric_option(4, 0, 32767), 0);
    print_message(10, "1.03");
    EXPECT_EQ(pending_output(current_channel), "");
    EXPECT_EQ(current_screen(28), nullptr);
    EXPECT_EQ(host_failures().size(), failures) << "a failed file is reported once";
}

// Replaces the first place where the text occurs. If it does not occur, find returns npos and
// replace throws std::out_of_range, so a case that no longer matches good_file cannot pass
// unnoticed as a good file.
std::string good_with(const std::string &from, const std::string &to) {
    std::string text = good_file;
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The cases stop at different stages: the name is refused, no description belongs to the file, the
// text does not parse, or it parses but does not fit the description. OptionOutOfRange is of the
// parsing kind, since 101 breaks the bounds that the file itself gives.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenFailureTest,
    testing::Values(
        OpenFailureCase{"NoDescription", "other.mcv", "",
                        "other.mcv: expected a module description"},
        OpenFailureCase{"NotAPlainName", "../test.mcv", "",
                        "\"../test.mcv\": expected a plain file name"},
        OpenFailureCase{"MissingOption", "test.mcv",
                        good_with("option 3 yesno = yes\n", ""),
                        "test.mcv: option 3: missing; expected a yesno option"},
        OpenFailureCase{"OptionOutOfRange", "test.mcv",
                        good_with("0..32767 = 10", "0..100 = 101"),
                        "test.mcv:2: expected option 4's value from 0 to 100, found 101"},
        OpenFailureCase{"OptionOfWrongKind", "test.mcv",
                        good_with("option 3 yesno = yes", "option 3 number 0..1 = 1"),
                        "test.mcv:1: option 3: expected a yesno option"},
        OpenFailureCase{"TextDoesNotFitArguments", "test.mcv",
                        good_with("%2d|%-5d|", "%2d|%s|"),
                        "test.mcv:4: message 22: expected conversions for a number (%d), a "
                        "number (%d)"},
        OpenFailureCase{"MalformedScreen", "test.mcv", good_with("Rate _____", "Rate\t_____"),
                        "test.mcv:8: screen 28: column 5: expected printable ASCII"}),
    [](const testing::TestParamInfo<OpenFailureCase> &info) { return info.param.name; });

// A description may let a message file leave out a yes/no option (read as
// its default) and a message (reported only when it is printed), so that a
// file written before the module had them still opens.
TEST_F(MessageServiceTest, EntriesWithADefaultOrMarkedOptionalMayBeLeftOut) {
    std::string description = description_text;
    // The 11 characters replaced are "[messages]" and its line end. The heading is put back in the
    // middle of the new text, so that options 6 and 7 fall into the table before it and messages
    // 26 and 27 into the one after it.
    description.replace(description.find("[messages]\n"), 11,
                        "6 = { kind = \"yesno\", default = \"yes\" }\n"
                        "7 = { kind = \"yesno\", default = \"yes\" }\n"
                        "[messages]\n"
                        "26 = { arguments = [], optional = true }\n"
                        "27 = { arguments = [\"number\"], optional = true }\n");
    write("TEST.MDF", description);
    // SetUp has already loaded the shorter description under this name, so the new text takes
    // effect only by loading it again.
    load_module_description("TEST.MDF");
    // Option 7 and message 27 are written while option 6 and message 26 are left out, which gives
    // one of each to compare.
    write("test.mcv", good_with("option 3 yesno = yes\n",
                                "option 3 yesno = yes\noption 7 yesno = no\n"
                                "message 27 = \"rate %d\\n\"\n"));
    open_message_file("test.mcv");
    ASSERT_TRUE(host_failures().empty()) << host_failures().front();
    EXPECT_EQ(yes_no_option(6), 1) << "left out: its default";
    EXPECT_EQ(yes_no_option(7), 0) << "written: the file's value";
    print_message(27, 9);
    EXPECT_EQ(pending_output(0), "rate 9\r\n");
    EXPECT_TRUE(host_failures().empty());
    // The default does not change the kind: option 6 is still a yesno option, so reading it as a
    // number fails and answers 0. The failure names no line because the option is not in the file.
    EXPECT_EQ(numeric_option(6, 0, 1), 0);
    print_message(26);
    EXPECT_EQ(host_failures(),
              (std::vector<std::string>{"test.mcv: option 6: expected a number option, found a yesno option",
                                        "test.mcv: message 26: missing; the module printed it"}));
}

TEST_F(MessageServiceTest, MissingMessageFileNamesItsPath) {
    std::filesystem::remove(folder_ / "test.mcv");
    open_message_file("test.mcv");
    ASSERT_EQ(host_failures().size(), 1u);
    EXPECT_NE(host_failures()[0].find("test.mcv: cannot be read"), std::string::npos);
}

// The call is a plain function pointer, so its lambdas cannot capture anything and must return
// exactly int16_t.
struct OptionCallCase {
    const char *name;
    int16_t (*call)();
    int16_t result;
    const char *failure;  // nullptr: none
};
void PrintTo(const OptionCallCase &c, std::ostream *out) { *out << c.name; }

class OptionCallTest : public MessageServiceTest,
                       public testing::WithParamInterface<OptionCallCase> {};

// Opening the good file adds no failure, so the list afterwards holds just what the one call
// reported.
TEST_P(OptionCallTest, AnswersWithinBoundsOrReports) {
    const OptionCallCase &c = GetParam();
    open_message_file("test.mcv");
    EXPECT_EQ(c.call(), c.result);
    if (c.failure == nullptr) {
        EXPECT_TRUE(host_failures().empty());
    } else {
        ASSERT_EQ(host_failures().size(), 1u);
        EXPECT_EQ(host_failures()[0], c.failure);
    }
}

// Bounds are inclusive, as 10 within 10..10 shows. A value outside them is reported and answered
// with the nearest bound: 10 gives 5 for 0..5 and 20 for 20..30. An option that is missing or of
// the other kind answers 0 here.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionCallTest,
    testing::Values(
        OptionCallCase{"WithinBounds", [] { return numeric_option(4, 10, 10); }, 10, nullptr},
        OptionCallCase{"AboveHigh", [] { return numeric_option(4, 0, 5); }, 5,
                       "test.mcv:2: option 4: expected a value from 0 to 5, found 10"},
        OptionCallCase{"BelowLow", [] { return numeric_option(4, 20, 30); }, 20,
                       "test.mcv:2: option 4: expected a value from 20 to 30, found 10"},
        OptionCallCase{"NumberReadAsYesNo", [] { return yes_no_option(4); }, 0,
                       "test.mcv:2: option 4: expected a yesno option, found a number option"},
        OptionCallCase{"YesNoReadAsNumber", [] { return numeric_option(3, 0, 1); }, 0,
                       "test.mcv:1: option 3: expected a number option, found a yesno option"},
        OptionCallCase{"NoSuchOption", [] { return yes_no_option(7); }, 0,
                       "test.mcv: option 7: missing; expected a yesno option"}),
    [](const testing::TestParamInfo<OptionCallCase> &info) { return info.param.name; });

TEST_F(MessageServiceTest, SelectionAndClosing) {
    write("second.mcv", "option 3 yesno = no\noption 4 number 0..9 = 9\n");
    // Reuses the first description's options under another name and file. Messages and screens are
    // cleared because second.mcv has none, and the open would otherwise report them as missing.
    ModuleDescription second = parse_module_description_text(description_text, "SECOND.MDF");
    second.message_file = "second.mcv";
    second.messages.clear();
    second.screens.clear();
    register_module_description(second);

    MESSAGE_FILE first = open_message_file("test.mcv");
    MESSAGE_FILE other = open_message_file("second.mcv");
    EXPECT_EQ(yes_no_option(3), 0) << "opening makes the file current";
    select_message_file(first);
    EXPECT_EQ(yes_no_option(3), 1);
    EXPECT_NE(current_screen(28), nullptr);
    select_message_file(other);
    EXPECT_EQ(current_screen(28), nullptr);
    // Asks by handle, so the answer does not depend on which file is current.
    EXPECT_EQ(message_file_screen(first, 28)->fields.size(), 2u);
    ASSERT_TRUE(host_failures().empty());

    // Closing the current file leaves none selected; the file opened earlier does not take its
    // place, although it is still open.
    close_message_file(other);
    EXPECT_EQ(current_message_file(), nullptr);
    EXPECT_EQ(yes_no_option(3), 0);
    ASSERT_EQ(host_failures().size(), 1u);
    EXPECT_EQ(host_failures()[0], "yes_no_option 3: no message file is selected");

    // A closed handle is refused, never followed.
    select_message_file(other);
    close_message_file(other);
    EXPECT_EQ(current_message_file(), nullptr);
    // One failure from the option read without a file, and one each from selecting and closing the
    // closed handle.
    EXPECT_EQ(host_failures().size(), 3u);
    EXPECT_EQ(message_file_name(first), "test.mcv");
}

TEST_F(MessageServiceTest, ScreenOfTheCurrentFile) {
    open_message_file("test.mcv");
    const Screen *screen = current_screen(28);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->fields.size(), 2u);
    // "Rate _____" takes columns 0 to 9, three blanks follow, "Done" takes 13 to 16 and a blank
    // 17, so the second field starts at 18.
    EXPECT_EQ(screen->fields[1].column, 18);
    EXPECT_EQ(screen->fields[1].width, 4);
    // A field inside the line becomes blanks, so that "Done" stays at column 13: nine blanks stand
    // between the words. The blanks of the last field are dropped.
    EXPECT_EQ(screen->lines, (std::vector<std::string>{"Rate         Done"}));
    EXPECT_EQ(current_screen(29), nullptr);
    EXPECT_EQ(current_screen(10), nullptr) << "a message is no screen";
}

TEST_F(MessageServiceTest, ModuleTitle) {
    const char *title = module_title("TEST.MDF");
    EXPECT_STREQ(title, "Test Module With A Rather Long Title");
    // Not registered yet: read from the data folder and registered.
    write("OTHER.MDF", "title = \"Other\"\nmessage_file = \"other.mcv\"\n");
    EXPECT_STREQ(module_title("OTHER.MDF"), "Other");
    // Shows that asking for the title registered the whole description, since the message file
    // named in it can now be looked up.
    EXPECT_NE(description_of_message_file("other.mcv"), nullptr);
    // The text stays valid after the registry is cleared.
    clear_module_descriptions();
    EXPECT_STREQ(title, "Test Module With A Rather Long Title");
    EXPECT_TRUE(host_failures().empty());

    // A description that cannot be read gives an empty title, not a null pointer, together with a
    // failure.
    EXPECT_STREQ(module_title("NONE.MDF"), "");
    ASSERT_EQ(host_failures().size(), 1u);
    EXPECT_NE(host_failures()[0].find("NONE.MDF: cannot be read"), std::string::npos);
    EXPECT_EQ(trace_.take().front(), "module_title TEST.MDF");
}

}  // namespace
}  // namespace bbshost
