// console_text_test.cpp - the text the console writes: HTML and SVG
// escaping, JSON strings, and the request's decoding of targets and cookies.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bbshost/console/console_request.h"
#include "bbshost/console/html_text.h"
#include "bbshost/console/json_writer.h"

namespace bbshost {
namespace {

TEST(ConsoleText, HtmlEscapingLeavesNoMarkupAndShowsControlBytes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a\"b'c&d", "a&quot;b&#39;c&amp;d"},
        {"bell\x07", "bell\xE2\x90\x87"},        // U+2407
        {std::string("nul\0x", 5), "nul\xE2\x90\x80x"},
        {"\x1b[2J", "\xE2\x90\x9B[2J"},          // ESC as U+241B
        {"del\x7f", "del\xE2\x90\xA1"},           // U+2421
        {"caf\xC3\xA9", "caf\xC3\xA9"},            // UTF-8 stays
        {"bad\xC3", "bad\xEF\xBF\xBD"},            // a cut sequence
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(html_escaped(c.in), c.out);
    }
    EXPECT_EQ(visible_text("<b>\x07"), "<b>\xE2\x90\x87");
}

TEST(ConsoleText, JsonStringsAreValidAndInertWhateverTheyHold) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"Anna", "\"Anna\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"</script>", "\"\\u003c/script\\u003e\""},
        {"&", "\"\\u0026\""},
        {"\n\r\t\x01\x7f", "\"\\n\\r\\t\\u0001\\u007f\""},
        {"bad\xFF", "\"bad\\ufffd\""},
        {"\xE2\x82\xAC", "\"\xE2\x82\xAC\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(json_string(c.in), c.out);
        EXPECT_FALSE(nlohmann::json::parse(c.out, nullptr, false).is_discarded());
    }
    // Valid text reads back as it was.
    const std::string id = "<img/src=x/onerror=alert(1)>\"'&\x07";
    EXPECT_EQ(nlohmann::json::parse(json_string(id)).get<std::string>(), id);
}

TEST(ConsoleText, TheWriterPutsTheCommas) {
    JsonWriter json;
    json.begin_object().member("a", int64_t{1}).member("b", std::optional<int32_t>{}).key("c").begin_array();
    json.value("x").value(true).begin_object().end_object().end_array().member("d", std::string("y")).end_object();
    EXPECT_EQ(json.text(), R"({"a":1,"b":null,"c":["x",true,{}],"d":"y"})");
}

TEST(ConsoleText, TargetsQueriesAndCookiesDecode) {
    ConsoleRequest request;
    ASSERT_TRUE(set_target(request, "/api/v1/accounts/A%2Bb+c?user=x+y&since=2024-03-04%2012%3A00&empty="));
    EXPECT_EQ(request.path, "/api/v1/accounts/A+b+c");  // '+' is a space in the query only
    EXPECT_EQ(request.param("user"), "x y");
    EXPECT_EQ(request.param("since"), "2024-03-04 12:00");
    EXPECT_EQ(request.param("empty"), std::nullopt);
    EXPECT_EQ(request.param("none"), std::nullopt);
    for (const char *bad : {"/a%", "/a%4", "/a%zz", "/a?b=%g0"}) EXPECT_FALSE(set_target(request, bad)) << bad;
    request.headers = {{"cookie", "other=1; bbsc_session=abc ; x"}, {"cookie", "late=2"}};
    EXPECT_EQ(request.cookie("bbsc_session"), "abc");
    EXPECT_EQ(request.cookie("late"), "2");
    EXPECT_EQ(request.cookie("x"), std::nullopt);
}

TEST(ConsoleText, ProblemsAreProblemDetails) {
    const ConsoleResponse answer = problem(403, "Forbidden", "no \"token\"");
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.content_type, "application/problem+json");
    const nlohmann::json body = nlohmann::json::parse(answer.body);
    EXPECT_EQ(body["status"], 403);
    EXPECT_EQ(body["title"], "Forbidden");
    EXPECT_EQ(body["detail"], "no \"token\"");
    EXPECT_EQ(body["type"], "about:blank");
}

}  // namespace
}  // namespace bbshost
