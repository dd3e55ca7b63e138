// line_editor.cpp - the line editor's keys.
#include "bbshost/net/line_editor.h"

namespace bbshost {

namespace {

constexpr char kBackspace = 0x08;
constexpr char kDelete = 0x7f;
constexpr char kKillLine = 0x15;  // Ctrl-U
constexpr char kBell = 0x07;
constexpr std::string_view kRubOut = "\b \b";

}  // namespace

void LineEditor::clear() {
    line_.clear();
    overflow_ = false;
}

void LineEditor::erase_char(std::string &echo) {
    if (line_.empty()) return;
    line_.pop_back();
    if (!hidden_) echo += kRubOut;
}

void LineEditor::erase_line(std::string &echo) {
    if (!hidden_)
        for (size_t i = 0; i < line_.size(); ++i) echo += kRubOut;
    line_.clear();
}

std::optional<LineEvent> LineEditor::feed(std::string_view bytes, std::size_t &pos, std::string &echo) {
    while (pos < bytes.size()) {
        char c = bytes[pos++];
        const bool follows_cr = after_cr_;
        after_cr_ = false;
        if (follows_cr && (c == '\n' || c == '\0')) continue;
        if (c == '\r' || c == '\n') {
            after_cr_ = c == '\r';
            // Take the LF or NUL of a CR pair now when it is already here.
            if (after_cr_ && pos < bytes.size() && (bytes[pos] == '\n' || bytes[pos] == '\0')) {
                ++pos;
                after_cr_ = false;
            }
            echo += "\r\n";
            LineEvent event;
            if (overflow_) event.kind = LineEvent::Kind::too_long;
            else event.text = std::move(line_);
            clear();
            return event;
        }
        if (c == kBackspace || c == kDelete) {
            erase_char(echo);
            continue;
        }
        if (c == kKillLine) {
            erase_line(echo);
            continue;
        }
        if (c == '\t') c = ' ';
        if (c < 0x20 || c > 0x7e) continue;
        if (line_.size() >= max_length_) {
            if (!overflow_) echo.push_back(kBell);
            overflow_ = true;
            continue;
        }
        line_.push_back(c);
        if (!hidden_) echo.push_back(c);
    }
    return std::nullopt;
}

}  // namespace bbshost
