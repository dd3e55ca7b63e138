// message_file.cpp - reads a message file: a line-oriented text format of
// options, message texts and screen blocks. Every error names the file, the
// line and what was expected. docs/file-formats.md ("Message files and
// module description files") is the full description; in short:
//
//   # a comment, to the end of the line (outside texts); blank lines ignored
//   option 3 yesno = yes                  yes or no
//   option 4 number 0..32767 = 0          bounds (signed 16-bit), value inside
//   message 10 = "\e[1;36mHELLO\e[0m version %s\n"
//                "more of the same text"  lines starting with '"' continue it
//   screen 28 <<END                        raw lines up to the line "END":
//   Rate _____                             at most 23 lines of 79 columns of
//   END                                    printable ASCII, '_' runs are fields
//
// Entry numbers are 0..32767 and each is used once in the file. Texts take the
// escapes \n \r \t \e (ESC) \\ \" and the conversions %d %i %s %% of
// message_text.h; a line feed goes out as CR LF.
#include "bbshost/messages/message_file.h"

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "bbshost/messages/screen_block.h"

namespace bbshost {
namespace {

// Parses a message file in one pass from raw bytes to a MessageFile. parse_message_file loads the
// file and passes its bytes to parse_message_file_text, where a Parser splits them into lines and
// run() lets entry() choose a reader by the first word. The option, message and screen readers
// consume one or more lines and return the index of the next one to read; a LineReader walks along
// a single line. The first syntax error stops the parse: it travels as a LineError, with a line
// number only, up to parse_message_file_text, which adds the file name.
constexpr std::size_t max_file_size = 1 << 20;  // bytes
constexpr std::size_t max_text_size = 8192;      // bytes of one message text

// Thrown inside the parser with the 1-based line; turned into a
// MessageFileError naming the file.
struct LineError {
    int line;
    std::string what;
};

// Being [[noreturn]], it can end a function that returns a value, as in Parser::entry, without a
// return after it.
[[noreturn]] void fail(int line, std::string what) { throw LineError{line, std::move(what)}; }

// The tokens of one line of the file.
class LineReader {
public:
    // Keeps a view of the line, so the text behind it has to live as long as the reader. at_ stays
    // between 0 and text_.size().
    LineReader(std::string_view text, int line) : text_(text), line_(line) {}

    void skip_blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }
    // True when only blanks and perhaps a comment are left.
    bool at_end() {
        // Moves at_ past the blanks even when the answer is false. A '#' inside quotes is not
        // mistaken for a comment, because quoted() consumes it as text.
        skip_blanks();
        return at_ >= text_.size() || text_[at_] == '#';
    }
    char peek() {
        skip_blanks();
        // The '\0' at the end of the line differs from the characters callers look for, so they
        // need no separate end test.
        return at_ < text_.size() ? text_[at_] : '\0';
    }
    // A word of letters, digits and '_'; empty when none is here.
    std::string_view word() {
        skip_blanks();
        std::size_t start = at_;
        // isalnum needs a value in the range of unsigned char; a byte from 0x80 up may be negative
        // as a plain char.
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) ||
                                      text_[at_] == '_')) {
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }
    void expect_word(std::string_view wanted, std::string_view after) {
        std::size_t start = (skip_blanks(), at_);
        if (word() != wanted) {
            at_ = start;
            fail(line_, fmt::format("expected \"{}\" {}, found {}", wanted, after, rest()));
        }
    }
    void expect(std::string_view symbol, std::string_view after) {
        skip_blanks();
        // substr clips at the end of the line, so a symbol longer than what is left compares
        // unequal instead of being read past the end.
        if (text_.substr(at_, symbol.size()) != symbol) {
            fail(line_, fmt::format("expected \"{}\" {}, found {}", symbol, after, rest()));
        }
        at_ += symbol.size();
    }
    // A signed decimal number from LOW to HIGH; WHAT names it in errors.
    int number(int low, int high, std::string_view what) {
        skip_blanks();
        std::size_t start = at_;
        // The sign has to stand directly before the digits: "- 5" stops at the blank with no
        // digits and is refused.
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        long value = 0;
        std::size_t digits = 0;
        // In "0..32767" the loop stops at the first dot, which leaves ".." for expect().
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
            // Once VALUE has reached 1000000, further digits are consumed but not added, which
            // keeps a long run from overflowing. 99999999999 stops at 9999999, still beyond the
            // 16-bit bounds the parser passes, so the range test refuses it.
            if (value < 1000000) value = value * 10 + (text_[at_] - '0');
            ++at_;
            ++digits;
        }
        if (digits == 0) {
            // Goes back to before a lone sign, so that the error text shows it too.
            at_ = start;
            fail(line_, fmt::format("expected {} (a number from {} to {}), found {}", what, low,
                                    high, rest()));
        }
        // At least one digit was found, so text_[start] exists. The range test needs the signed
        // value and has to follow.
        if (text_[start] == '-') value = -value;
        if (value < low || value > high) {
            fail(line_, fmt::format("expected {} from {} to {}, found {}", what, low, high,
                                    text_.substr(start, at_ - start)));
        }
        return static_cast<int>(value);
    }
    // A text in double quotes, escapes resolved, appended to OUT.
    void quoted(std::string &out) {
        // The text is appended, not assigned, so message() can join continued texts by passing the
        // same string again.
        expect("\"", "to open a text");
        for (;;) {
            if (at_ >= text_.size()) fail(line_, "expected '\"' to close the text on its line");
            // Read as unsigned so that the control character test does not catch bytes from 0x80
            // up, which would be negative where char is signed. 0xE9 is 233 and goes into the text
            // unchanged.
            unsigned char c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return;
            if (c < 0x20 || c == 0x7f) {
                fail(line_, fmt::format("expected no control character inside a text (byte "
                                        "0x{:02x}); write \\t, \\e and so on",
                                        c));
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            // A backslash at the very end of the line yields '\0', which is in no row of the table
            // and so ends in the error below.
            char escape = at_ < text_.size() ? text_[at_++] : '\0';
            static constexpr struct {
                char written;
                char meaning;
            } escapes[] = {{'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                           {'e', '\x1b'}, {'\\', '\\'}, {'"', '"'}};
            bool known = false;
            for (const auto &e : escapes) {
                if (e.written == escape) {
                    out += e.meaning;
                    known = true;
                }
            }
            if (!known) {
                fail(line_, fmt::format("expected one of the escapes \\n \\r \\t \\e \\\\ \\\" "
                                        "after '\\', found '\\{}'",
                                        escape == '\0' ? std::string("") : std::string(1, escape)));
            }
        }
    }
    void expect_end(std::string_view after) {
        if (!at_end()) fail(line_, fmt::format("expected the end of the line {}, found {}", after, rest()));
    }
    // What is left, for error texts.
    std::string rest() {
        skip_blanks();
        if (at_ >= text_.size()) return "the end of the line";
        // Quotes at most 20 bytes, so the error for a long line stays short.
        std::string_view left = text_.substr(at_, 20);
        return fmt::format("\"{}{}\"", left, at_ + 20 < text_.size() ? "..." : "");
    }

private:
    std::string_view text_;
    int line_;
    std::size_t at_ = 0;
};

class Parser {
public:
    // lines_ holds views into TEXT, not copies, so TEXT has to stay alive until run() has
    // returned.
    Parser(std::string_view text, std::string name) {
        file_.name = std::move(name);
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            // Accepts CR LF line ends as well as LF; a CR left in place would keep a screen's
            // closing line from matching its word.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.push_back(line);
            if (end == text.size()) break;
            start = end + 1;
        }
        // A final line feed ends the last line and does not start another: "a\n" splits into "a"
        // and "", and the empty piece is dropped. Just one is removed, so "a\n\n" keeps its blank
        // line.
        if (!lines_.empty() && lines_.back().empty()) lines_.pop_back();
    }

    MessageFile run() {
        // Each entry returns an index above the one it was given, which is what makes the loop
        // end.
        std::size_t index = 0;
        while (index < lines_.size()) index = entry(index);
        return std::move(file_);
    }

private:
    int line_number(std::size_t index) const { return static_cast<int>(index) + 1; }

    // Reads the entry starting at line INDEX; returns the index after it.
    std::size_t entry(std::size_t index) {
        LineReader reader(lines_[index], line_number(index));
        if (reader.at_end()) return index + 1;
        // message() takes its continuation lines itself, so a line opening with a quote gets here
        // only when something else, such as a blank or comment line, separates it from the
        // message.
        if (reader.peek() == '"') {
            fail(line_number(index), "expected a text to continue only directly after a message "
                                     "line or another continued text");
        }
        std::string_view keyword = reader.word();
        if (keyword == "option") return option(reader, index);
        if (keyword == "message") return message(reader, index);
        if (keyword == "screen") return screen(reader, index);
        fail(line_number(index), fmt::format("expected \"option\", \"message\", \"screen\", a "
                                             "comment or a blank line, found \"{}\"",
                                             keyword.empty() ? lines_[index].substr(0, 20) : keyword));
    }

    int16_t entry_number(LineReader &reader, std::size_t index, std::string_view kind) {
        int number = reader.number(0, 32767, fmt::format("the {} number", kind));
        // One map serves all three kinds, so "option 3" and "screen 3" collide. The stored line
        // lets the error name the earlier entry.
        auto used = used_.find(static_cast<int16_t>(number));
        if (used != used_.end()) {
            fail(line_number(index), fmt::format("expected a number not used before: {} is "
                                                 "already used on line {}",
                                                 number, used->second));
        }
        used_[static_cast<int16_t>(number)] = line_number(index);
        return static_cast<int16_t>(number);
    }

    std::size_t option(LineReader &reader, std::size_t index) {
        int line = line_number(index);
        int16_t number = entry_number(reader, index, "option");
        OptionEntry entry;
        entry.line = line;
        std::string_view kind = reader.word();
        if (kind == "yesno") {
            entry.kind = OptionKind::yes_no;
            reader.expect("=", "after the option's kind");
            std::string_view value = reader.word();
            if (value != "yes" && value != "no") {
                fail(line, fmt::format("option {}: expected \"yes\" or \"no\", found \"{}\"",
                                       number, value));
            }
            entry.value = value == "yes" ? 1 : 0;
        } else if (kind == "number") {
            entry.kind = OptionKind::number;
            entry.low = static_cast<int16_t>(reader.number(-32768, 32767, "the lowest value"));
            reader.expect("..", "between the lowest and the highest value");
            // Each number limits the next: LOW is the least HIGH allowed, and both then enclose
            // the value. "number 5..3" fails at 3, and "number 0..10 = 11" fails at 11.
            entry.high = static_cast<int16_t>(reader.number(entry.low, 32767,
                                                            "the highest value (not below the lowest)"));
            reader.expect("=", "after the option's bounds");
            entry.value = static_cast<int16_t>(
                reader.number(entry.low, entry.high, fmt::format("option {}'s value", number)));
        } else {
            fail(line, fmt::format("option {}: expected the kind \"yesno\" or \"number LOW..HIGH\", "
                                   "found {}",
                                   number, kind.empty() ? reader.rest() : fmt::format("\"{}\"", kind)));
        }
        reader.expect_end("after the option's value");
        file_.options[number] = entry;
        return index + 1;
    }

    std::size_t message(LineReader &reader, std::size_t index) {
        int line = line_number(index);
        int16_t number = entry_number(reader, index, "message");
        reader.expect("=", "after the message number");
        std::string text;
        reader.quoted(text);
        std::size_t next = index + 1;
        // Each round finishes one line: first its remaining quoted texts, since several may stand
        // side by side, then the check that nothing else follows. A next line that opens with a
        // quote becomes the current one; a blank or comment line ends the message.
        for (;;) {
            while (!reader.at_end() && reader.peek() == '"') reader.quoted(text);
            reader.expect_end("after the text (texts in double quotes only)");
            if (next >= lines_.size()) break;
            LineReader following(lines_[next], line_number(next));
            if (following.peek() != '"') break;
            // Overwrites the caller's reader, which entry() does not use again after this call.
            reader = following;
            ++next;
        }
        // Counted after joining and resolving escapes, so \n is one byte here and the limit covers
        // all continued lines together.
        if (text.size() > max_text_size) {
            fail(line, fmt::format("message {}: expected a text of at most {} bytes, found {}",
                                   number, max_text_size, text.size()));
        }
        MessageEntry entry;
        entry.line = line;
        try {
            // The joined text is parsed as a whole, so an error in it is reported at the message's
            // first line even when the cause is on a continued one.
            entry.text = parse_message_text(text);
        } catch (const TextError &error) {
            fail(line, fmt::format("message {}: {}", number, error.what()));
        }
        file_.messages[number] = std::move(entry);
        return next;
    }

    std::size_t screen(LineReader &reader, std::size_t index) {
        int line = line_number(index);
        int16_t number = entry_number(reader, index, "screen");
        reader.expect("<<", "after the screen number");
        std::string_view end_word = reader.word();
        if (end_word.empty()) {
            fail(line, fmt::format("screen {}: expected a closing word after \"<<\", such as END",
                                   number));
        }
        reader.expect_end("after the closing word");
        std::vector<std::string> block;
        std::size_t next = index + 1;
        // Lines are compared whole and taken raw: "END " with a trailing blank does not close the
        // screen, and a line such as "# note" belongs to it.
        while (next < lines_.size() && lines_[next] != end_word) {
            block.emplace_back(lines_[next]);
            ++next;
        }
        if (next >= lines_.size()) {
            fail(line, fmt::format("screen {}: expected a line \"{}\" to close the screen, "
                                   "reached the end of the file",
                                   number, end_word));
        }
        ScreenEntry entry;
        entry.line = line;
        try {
            entry.screen = parse_screen_block(block);
        } catch (const ScreenError &error) {
            fail(line + 1 + error.line(), fmt::format("screen {}: {}", number, error.what()));
        }
        file_.screens[number] = std::move(entry);
        // NEXT is the closing line, which is skipped along with the block.
        return next + 1;
    }

    MessageFile file_;
    std::vector<std::string_view> lines_;
    std::map<int16_t, int> used_;  // entry number -> line
};

}  // namespace

MessageFile parse_message_file_text(std::string_view text, std::string name) {
    // Tested here as well as in parse_message_file, for callers that bring their own text.
    if (text.size() > max_file_size) {
        throw MessageFileError(fmt::format("{}: expected a message file of at most {} bytes, found "
                                           "{}",
                                           name, max_file_size, text.size()));
    }
    try {
        // NAME is copied into the Parser, not moved, because the handler below still needs it.
        return Parser(text, name).run();
    } catch (const LineError &error) {
        throw MessageFileError(fmt::format("{}:{}: {}", name, error.line, error.what));
    }
}

MessageFile parse_message_file(const std::filesystem::path &path, std::string name) {
    if (name.empty()) name = path.filename().string();
    std::error_code size_error;
    // With an error code file_size does not throw, and its result means nothing on failure, so
    // SIZE is not compared until size_error has been tested.
    auto size = std::filesystem::file_size(path, size_error);
    // Binary mode leaves line ends as they are; the Parser strips the CR itself.
    std::ifstream in(path, std::ios::binary);
    if (size_error || !in) {
        throw MessageFileError(fmt::format("{}: cannot be read (expected the message file at {})",
                                           name, path.string()));
    }
    // Tested before the contents are read, so that an oversized file is not loaded into memory.
    if (size > max_file_size) {
        throw MessageFileError(fmt::format("{}: expected a message file of at most {} bytes, found "
                                           "{}",
                                           name, max_file_size, size));
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The temporary string from str() lives until the call has returned, which is as long as the
    // Parser's views need it.
    return parse_message_file_text(text.str(), std::move(name));
}

}  // namespace bbshost
