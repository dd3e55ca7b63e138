// command_words.h - the words of a user's input line, read by the module
// through begin_commands, next_command_char, next_command_number,
// commands_done and end_input. Each channel has its own line; the C services
// read the line of current_channel.
//
// Words are separated by blanks (spaces and tabs); a line of blanks only has
// no words. Edge values:
//   next_command_char    the first character of the next word, a-z folded to
//                        A-Z (other bytes as they are, 1..255), and the word is
//                        taken; 0 when no word is left.
//   next_command_number  the next word's value when it is a decimal number: an
//                        optional '+' or '-' and one or more digits, nothing
//                        else; values beyond 16 bits are held at -32767 or
//                        32767; the word is taken. NO_COMMAND_NUMBER (-32768),
//                        taking nothing, when the word is no number or no word
//                        is left, so every prompt range rejects it.
//   commands_done        1 when no word is left, else 0.
//   end_input            drops the words left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bbshost {

// Makes LINE the input line of CHANNEL, with all its words still to read.
void set_command_line(int16_t channel, std::string_view line);
// The words of CHANNEL's line not yet taken, joined by single blanks.
std::string remaining_words(int16_t channel);
// Drops CHANNEL's line.
void forget_command_line(int16_t channel);
// Drops every channel's line.
void clear_command_lines();

// The reading rules above, for a given text (the C services use them too).
// Each takes the next word of WORDS from position POS (advanced when a word is
// taken).
int16_t take_command_char(std::string_view words, size_t &pos);
int16_t take_command_number(std::string_view words, size_t &pos);
bool no_word_left(std::string_view words, size_t pos);

}  // namespace bbshost
