// The one stop path of the program, and the shape of its own messages.
//
// Every routine that meets bad input or an impossible state writes its
// message to the listing file and calls USTOPMSG, which writes its own
// message (unless blank) to the screen, flushes and closes every open unit,
// and ends the run with the given exit status.  The run is unwound by the
// RunStop exception, which only the program entry (and tests) catch.
//
// What the stop helpers below write to the listing file is also kept, and
// USTOPMSG repeats it on standard error followed by the listing file's name,
// so a user sees why the run stopped without opening the listing.  Text
// written to standard output (the screen before the listing file is open,
// the lines a routine shows there through show_error_text or show_on_screen,
// and USTOPMSG's own message) is not repeated when standard error is the
// same file or terminal, and USTOPMSG's message is not written to standard
// output where standard error, that same screen, gives it among its lines:
// each line stands once on the screen.  A routine
// therefore never writes an error to the listing itself and then calls
// USTOPMSG(" "): it hands the text to one of the helpers (stop_with_text for
// a text of several lines made with fstr).
//
// Messages of this program's own (those whose text no input description
// gives) have one shape, built by input_message():
//     model.dis:12: NLAY must be at least 1, got 0
// the file as the name file or an OPEN/CLOSE record named it, the line on
// which the bad value stands, what was expected, and the value as read.  A
// message whose text is given as it stands keeps it, followed by a line
// naming the place (stop_with_message_at).
#pragma once

#include <string>
#include <string_view>

namespace pel {

class Unit;

inline constexpr int kExitNormal = 0;        // normal end of the run
inline constexpr int kExitInputError = 1;    // bad input or an impossible state (also input values
                                             // that make a step's heads or budget not finite)
inline constexpr int kExitNoConvergence = 2; // stopped after a time step failed to converge

struct RunStop {
  int status;
  std::string message;  // what USTOPMSG wrote to the screen (may be blank)
};

// Where an input value stands: the file's path as given and the 1-based
// line number (0 when not known: a binary file, or before the first line).
struct InputPlace {
  std::string file;
  long line = 0;
};
// The place of the last line read from a text unit (line 0 for a binary
// unit, a unit not read yet or the screen).
InputPlace place_of(const Unit& u);
// "model.dis:12", or "model.dis" when the line is not known.
std::string place_text(const InputPlace& p);
// "model.dis:12: <expected>, got <value>"; without a value (empty) the text
// ends after <expected>.
std::string input_message(const InputPlace& p, std::string_view expected, std::string_view value = {});
// A warning of input taken as it stands though likely a slip (the run goes
// on): " WARNING: <place>: <text>" after a blank line on `out` (the listing
// file), and the same line on the screen.
void warn_input(Unit& out, const InputPlace& where, std::string_view text);
// The value of a message when the file ended where a value was expected.
inline constexpr std::string_view kEndOfFile = "end of file";
// A text as read, in double quotes (its blanks shown): "\"   x\"".
std::string quoted_text(std::string_view text);

// While a StopNote is alive, a stop through the helpers below adds the
// lines its function gives (each ended by '\n') after the message, so a
// reader deep in a read (a value that is not a number) is followed by what
// was being read and how far it had come.  The function is asked only at a
// stop; notes nest, the innermost last.
class StopNote {
 public:
  using Text = std::string (*)(const void* data);
  // `lead`, when given, gives lines that go before the message: an
  // explanation that makes the message itself a consequence (a file read
  // from the wrong line on), which the reader should meet first.
  StopNote(Text text, const void* data, Text lead = nullptr);
  ~StopNote();
  StopNote(const StopNote&) = delete;
  StopNote& operator=(const StopNote&) = delete;

 private:
  Text text_;
  const void* data_;
  Text lead_;
  friend std::string stop_notes();
  friend std::string stop_lead_notes();
};
// The lines of every live note ("" when none).
std::string stop_notes();
// The lines of every live note that go before a stop's message.
std::string stop_lead_notes();
// A stop's text (lines ended by '\n') with the live notes around it: the
// leading ones before, the others after.  The stop helpers below put them
// there themselves; for a routine that writes its stop's text before a stop
// of its own message.
std::string with_stop_notes(std::string text);

// Write `message` to the screen as 1X,A when it holds anything but blanks
// (and is not on the screen already, nor to come among the lines of
// standard error, itself or a line that begins with it, when that is the
// same screen), close every unit, repeat the message and the kept error text on standard
// error (any status but normal) with the listing file's name, and end the run
// with `status`.  A unit that cannot be flushed or closed makes a normal end
// a failed one (kExitInputError), its fault written to the listing file and
// the screen.
[[noreturn]] void USTOPMSG(std::string_view message, int status = kExitInputError);

// Shorthands for a routine's own message, each followed by the stop with a
// blank screen message:
// `message` as one line (1X,A) on `out`;
[[noreturn]] void stop_with_message(Unit& out, std::string_view message, int status = kExitInputError);
// a blank line, then `message` (1X,/,1X,A) on `out`;
[[noreturn]] void stop_with_spaced_message(Unit& out, std::string_view message, int status = kExitInputError);
// `message` as one line (1X,A) on the listing file (the screen when no
// listing file is open).
[[noreturn]] void stop_with_listing_message(std::string_view message, int status = kExitInputError);
// `text` written to `out` exactly as it stands (lines ended by '\n', as fstr
// makes them; a missing last line end is added).
[[noreturn]] void stop_with_text(Unit& out, std::string_view text, int status = kExitInputError);
// `text` as stop_with_text writes it (a missing last line end added), then
// " at <place>" on a line of its own (a package's own lines, with where the
// reader stood);
[[noreturn]] void stop_with_text_at(Unit& out, std::string_view text, const InputPlace& where,
                                    int status = kExitInputError);
// `message` as one line (1X,A) on `out`, then " at <place>" on a line of its
// own (a text given as it stands, with where the reader stood).
[[noreturn]] void stop_with_message_at(Unit& out, std::string_view message, const InputPlace& where,
                                       int status = kExitInputError);
// The system's own message for a bad value, input_message(where, expected,
// value), as one line on the listing file.
[[noreturn]] void stop_input(const InputPlace& where, std::string_view expected, std::string_view value = {},
                             int status = kExitInputError);

// Keep `text` (lines ended by '\n') for the screen, as the helpers do, when a
// routine writes an error to the listing itself before a stop that cannot go
// through the helpers.
void keep_error_text(std::string_view text);
// `text` (lines ended by '\n') written to `out` and to the screen (once when
// `out` is the screen), for a stop's text that a routine shows on the screen
// before the stop: standard error repeats it only when it is not the same
// screen as standard output, so that each line stands there once.
void show_error_text(Unit& out, std::string_view text);
// `text` written to the screen (standard output) only, for a routine whose
// screen lines differ from what it writes to the listing before a stop: its
// lines are not repeated on standard error when that is the same screen.
void show_on_screen(std::string_view text);
// `text` (lines ended by '\n') written to `out` and kept for the screen, for
// an error line that a later stop sums up ("SEARCH ABOVE FOR ERROR
// MESSAGE(S)"): the run goes on reading.
void write_error_text(Unit& out, std::string_view text);

}  // namespace pel
