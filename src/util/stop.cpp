// The stop path: message, flush and close every unit, unwind to the entry.
#include "util/stop.h"

#include "util/fformat.h"
#include "util/units.h"

namespace pel {

void USTOPMSG(std::string_view message, int status) {
  Unit& con = units().console();
  const bool blank = message.find_first_not_of(' ') == std::string_view::npos;
  if (!blank) {
    std::string line = " ";
    line.append(message);
    con.write_line(line);
  }
  con.flush();
  units().close_all();
  throw RunStop{status, std::string(message)};
}

void stop_with_message(Unit& out, std::string_view message, int status) {
  fput(out, "1X,A", message);
  USTOPMSG(" ", status);
}

void stop_with_spaced_message(Unit& out, std::string_view message, int status) {
  fput(out, "1X,/,1X,A", message);
  USTOPMSG(" ", status);
}

void stop_with_listing_message(std::string_view message, int status) {
  stop_with_message(units().listing(), message, status);
}

}  // namespace pel
