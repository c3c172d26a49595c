// Name-file reader: the file-type table, the title banner, and the opening
// of every file of the run under its unit.
//
// The whole name file is read, and the path of every entry identified
// (device and inode of a file that exists, the normalised path of one that
// does not), before the first file is opened; the entries are then handled
// in order.  Beyond the type, unit and open checks, the reader refuses what
// would otherwise silently go wrong: a unit outside 1..UnitTable::kMaxUnit (a
// package unit of 0 would leave the package out, a negative listing unit would
// silence every message), an entry line whose words reach past column 299
// (the path would be cut), an entry without a path, a path that is already
// open under another entry or is the name file itself, and a file opened for
// writing (the listing file, a data file not opened OLD) that any other entry
// of the name file names, through whatever spelling or link: the check comes
// before the open, so an input named after its output is never emptied.
// The files the text inputs read through OPEN/CLOSE count as named too:
// the lines of the package files and of the text data files not opened
// REPLACE or NEW are looked over for OPEN/CLOSE before anything is opened,
// and for EXTERNAL and array control records in fixed columns: each unit
// they read that way is claimed for input as it is opened, by an entry or a
// package (UnitTable::expect_input), so that no output, in whatever period,
// goes onto its file, and it may not be opened REPLACE.  From the start of
// the name file the output of the run is held (UnitTable::hold_output)
// until the first stress period's input is read.
#include "basic/namefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "basic/cbcstep.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/nearest.h"
#include "util/stop.h"
#include "util/threads.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

const PkgTypeTable PKGTYPE = {
    "BCF6", "WEL ", "DRN ", "RIV ", "EVT ", "r06 ", "GHB ", "RCH ", "SIP ", "DE4 ",  //  1-10
    "    ", "OC  ", "PCG ", "r14 ", "r15 ", "FHB ", "RES ", "STR ", "IBS ", "CHD ",  // 11-20
    "HFB6", "LAK ", "LPF ", "DIS ", "    ", "PVAL", "    ", "HOB ", "    ", "    ",  // 21-30
    "ZONE", "MULT", "DROB", "RVOB", "GBOB", "STOB", "HUF2", "CHOB", "ETS ", "DRT ",  // 31-40
    "    ", "GMG ", "HYD ", "SFR ", "    ", "GAGE", "LVDA", "    ", "LMT6", "MNW2",  // 41-50
    "MNWI", "MNW1", "KDEP", "SUB ", "UZF ", "r56 ", "SWT ", "r58 ", "r59 ", "    ",  // 51-60
    "VGX ", "UPW ", "ZRK ", "SWR ", "VOV2", "    ", "    ", "    ", "    ", "    ",  // 61-70
    "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ",  // 71-80
    "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ",  // 81-90
    "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ",  // 91-100
};

std::string_view pkg_type_word(int slot) {
  assert(slot >= 1 && slot <= kPkgSlots);
  return rtrim(PKGTYPE[static_cast<std::size_t>(slot - 1)]);
}

namespace {

// Open arguments of one entry, as echoed and reported.
struct OpenArgs {
  std::string status = "UNKNOWN";
  std::string form = "FORMATTED";
  std::string access = "SEQUENTIAL";
  std::string action;  // blank until the type or the status decides it
};

FileStatus to_status(const std::string& s) {
  if (s == "OLD") return FileStatus::Old;
  if (s == "REPLACE") return FileStatus::Replace;
  return FileStatus::Unknown;
}

FileAction to_action(const std::string& s) {
  if (s == "READ") return FileAction::Read;
  if (s == "WRITE") return FileAction::Write;
  return FileAction::ReadWrite;
}

// Where a name-file line stands, for the program's own messages.
struct NameFile {
  const Unit& unit;
  InputPlace at(long line) const { return {unit.path(), line}; }
};

// A fault of the name file that its own layout does not cover: the message
// names the name file and the line, goes to the listing file (the screen
// before the listing file is open), and the run stops.
[[noreturn]] void name_file_fault(const NameFile& nam, long line, const std::string& expected,
                                  const std::string& value = {}) {
  stop_with_spaced_message(units().listing(), input_message(nam.at(line), expected, value));
}

// The files of the folder of `path` whose names are nearest to its name
// (nearest_words), as paths written like it; none when the folder holds
// none that near, or `path` is there.
std::vector<std::string> nearest_files(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path p(path);
  const fs::path folder = p.parent_path();
  std::error_code ec;
  std::vector<std::string> names;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  for (std::size_t n = 0; !ec && it != fs::directory_iterator() && n < 10000; it.increment(ec), ++n)
    if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
  std::vector<std::string_view> known(names.begin(), names.end());
  std::sort(known.begin(), known.end());
  std::vector<std::string> files;
  for (const std::string_view w : nearest_words(p.filename().string(), known)) {
    if (w == p.filename().string()) return {};
    files.push_back((folder / std::string(w)).string());
  }
  return files;
}

// Why the open of `path` failed, in a user's words: the system's reason,
// and for a missing folder which one is missing.
std::string open_reason(const std::string& path, const std::string& error) {
  const std::filesystem::path p(path);
  const std::filesystem::path folder = p.parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
    return "the folder " + quoted_text(folder.string()) + " does not exist" +
           (error.empty() ? std::string() : " (" + error + ")");
  return error.empty() ? std::string("the file cannot be opened") : error;
}

// The lines after the reason of a failed open that say what to do: the
// words after the path that may be the rest of a path cut at a blank
// (`pieces`), and, for a relative path when the name file is not in the
// current folder, that the paths are taken from the current folder.
std::string open_failure_notes(const NameFile& nam, const std::string& path, const std::string& pieces) {
  std::string notes;
  if (!file_exists(path)) {
    const std::vector<std::string> near = nearest_files(path);
    std::string list;
    for (const std::string& f : near) list += (list.empty() ? "" : ", ") + quoted_text(f);
    if (!near.empty())
      notes += fstr("1X,A", std::string(near.size() == 1 ? "the nearest file of its folder: "
                                                         : "the nearest files of its folder: ") +
                                list);
  }
  if (!pieces.empty())
    notes += fstr("1X,A", "the line holds words after the path " + quoted_text(path) + ": " + pieces +
                              "; a path ends at its first blank: if they are part of it, write the whole path "
                              "between single quotes ('" + path + " " + pieces + "')");
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(nam.unit.path()).parent_path();
  std::error_code ec;
  if (!folder.empty() && fs::path(path).is_relative() && !fs::equivalent(folder, fs::current_path(ec), ec)) {
    const fs::path there = folder / path;
    const bool found = fs::exists(there, ec);
    notes += fstr("1X,A", "the paths of the name file are taken from the current folder, " +
                              quoted_text(fs::current_path(ec).string()) + ", not from the name file's folder, " +
                              quoted_text(folder.string()) +
                              (found ? " (which holds " + quoted_text(there.string()) + ")" : std::string()) +
                              ": run the program from the model's folder (cd " + folder.string() + " && pelagor " +
                              fs::path(nam.unit.path()).filename().string() + ")");
  }
  return notes;
}

[[noreturn]] void open_failure(const NameFile& nam, long line, const std::string& path, int unit, const OpenArgs& a,
                               const std::string& error, const std::string& pieces) {
  const std::string block =
      fstr("/,1X,\"*** ERROR OPENING FILE \"\"\",A,\"\"\" ON UNIT \",I5,/,7X,\"SPECIFIED FILE STATUS: \",A,/,"
           "7X,\"SPECIFIED FILE FORMAT: \",A,/,7X,\"SPECIFIED FILE ACCESS: \",A,/,7X,\"SPECIFIED FILE ACTION: \",A,/,"
           "2X,\"-- STOP EXECUTION (SGWF2BAS7OPEN)\"",
           path, unit, fixed_width(a.status, 7), fixed_width(a.form, 20), fixed_width(a.access, 20),
           fixed_width(a.action, 20)) +
      fstr("1X,A", place_text(nam.at(line)) + ": " + open_reason(path, error)) +
      open_failure_notes(nam, path, pieces);
  // first the screen, then the listing file; on one screen it stands once
  write_error_text(units().console(), block);
  if (units().listing_unit() > 0) fwrite_unit(units().listing(), block);
  USTOPMSG(" ", kExitInputError);
}

// ---- the lines and the paths of the whole name file --------------------------------

struct NameLine {
  long number;  // 1-based
  std::string text;
};

// Every line of the name file (the reader bounds their length).
std::vector<NameLine> read_name_lines(Unit& nam) {
  std::vector<NameLine> lines;
  std::string raw;
  while (nam.read_line(raw)) lines.push_back({nam.line_number(), raw});
  return lines;
}

bool is_blank_line(const std::string& raw) { return raw.find_first_not_of(" \t") == std::string::npos; }
bool is_comment_line(const std::string& raw) { return !raw.empty() && raw[0] == '#'; }
// The word parser blanks column 300, so every word must end by column 299.
bool is_too_long(const std::string& raw) { return rtrim(raw).size() > kNameFileLineLength - 1; }

// The words of an entry line, read from column 1: type (upper case), unit
// and path.  `quiet`: a unit word that is not an integer gives 0 with no
// message (the pass over the whole file before anything is opened);
// otherwise the word parser's message is followed by the entry's place.
struct EntryWords {
  std::string line;  // blank-padded to kNameFileLineLength
  int col = 1;       // after the path
  std::string type, path;
  int unit = 0;
  std::vector<std::string> after;  // the words after the path, as written
};
EntryWords entry_words(const std::string& raw, const InputPlace& where, int listunit, int nameunit, bool quiet) {
  EntryWords e;
  e.line = fixed_width(raw, kNameFileLineLength);
  WordReader w(e.line, where, nameunit, listunit);
  e.type = std::string(w.next_upper());
  e.unit = quiet ? w.next_int_silent() : w.next_int();
  e.path = std::string(w.next());
  e.col = w.column();
  for (std::string_view more = w.next(); !more.empty(); more = w.next()) e.after.emplace_back(more);
  return e;
}

bool is_status_word(std::string_view w) {
  const std::string u = upper_case(w);
  return u == "OLD" || u == "REPLACE" || u == "UNKNOWN" || u == "NEW";
}

// The words after the path that may be the rest of a path an unquoted blank
// cut ("run one/model.bas" read as the path "run"): every word after it but
// a status word last, joined by blanks; "" when there are none.
std::string path_pieces(const EntryWords& e) {
  std::size_t n = e.after.size();
  if (n > 0 && is_status_word(e.after[n - 1])) --n;
  std::string s;
  for (std::size_t k = 0; k < n; ++k) s += (k > 0 ? " " : "") + e.after[k];
  return s;
}

// A file opened for writing under a path that words after it may have
// belonged to: the file is made all the same, with a warning on the
// listing file and the screen.
void warn_of_path_pieces(const NameFile& nam, long line, const EntryWords& e) {
  const std::string pieces = path_pieces(e);
  if (pieces.empty()) return;
  warn_input(units().listing(), nam.at(line),
             "the line holds words after the path " + quoted_text(e.path) + ": " + pieces +
                 "; a path ends at its first blank, so the file opened is " + quoted_text(e.path) +
                 ": if they are part of its path, write the whole path between single quotes ('" + e.path + " " +
                 pieces + "')");
}

// The word after the path (the status of a DATA entry), upper-cased; the
// entry's column moves past it.
std::string_view entry_status(EntryWords& e, int nameunit) {
  int start = 0, stop = 0, n = 0;
  float r = 0;
  UGETWORD(e.line, e.col, start, stop, kWordUpper, n, r, 0, nameunit);
  return word_text(e.line, start, stop);
}

// The path of every entry of the name file and what file it is, taken
// before any file is opened (so before an output replaces an input); also
// the files the inputs read through OPEN/CLOSE (line 0, `via` their place).
struct EntryPath {
  long line;
  std::string path;
  FileId id;
  std::string via = {};
};

// A unit that a control record of an input reads (through EXTERNAL, or an
// array control record in fixed columns), the record's place and how it
// names the unit: whatever period reads it, no output may take its file.
struct ExternalRead {
  int unit;
  InputPlace where;
  const char* use;  // as the claim names it
  const char* via;  // "through EXTERNAL", ...
};

// The unit an EXTERNAL control record names (its magnitude: a negative unit
// is a binary file), or 0 when the record is none.
int external_record_unit(std::string_view record) {
  std::string line(record);
  line.push_back(' ');  // the word parser's blank at the end of the line
  WordReader w(line, InputPlace{}, 0, -1);
  if (!w.take_keyword("EXTERNAL")) return 0;
  const int unit = w.next_int_silent();
  return unit == std::numeric_limits<int>::min() ? 0 : std::abs(unit);
}

// The unit an array control record in fixed columns names (I10 unit, a
// multiplier of ten columns, A20 format, I10 print code, as the array
// readers take it; a negative unit is a binary file), or 0 when the line is
// no such record.  Its multiplier is given, and a text record's format
// begins with a parenthesis, a binary one's is blank or one too, so that no
// line of values (a lone unit number of another record) counts.
int fixed_record_unit(std::string_view record) {
  std::size_t pos = 0;
  std::int32_t unit = 0, print = 0;
  double multiplier = 0.0;
  if (!parse_int_field(fixed_field(record, pos, 10), unit) || unit == 0 || unit == std::numeric_limits<int>::min())
    return 0;
  const std::string_view given = fixed_field(record, pos, 10);
  if (trim(given).empty() || !parse_real_field(given, multiplier)) return 0;
  const std::string_view format = trim(pos < record.size() ? record.substr(pos, 20) : std::string_view{});
  pos += 20;
  if (!parse_int_field(fixed_field(record, pos, 10), print)) return 0;
  if (unit > 0 ? format.empty() || format.front() != '(' : !format.empty() && format.front() != '(') return 0;
  return std::abs(unit);
}

// What the start of one line of an input names: the file its OPEN/CLOSE
// control record reads (and that of the record cut to the length the
// readers take), the unit it reads through EXTERNAL or as an array control
// record in fixed columns.
struct LineFinds {
  long line = 0;  // newlines before it in its block
  std::string path, cut;
  int unit = 0;
  bool fixed = false;  // the unit is that of a control record in fixed columns
};

// The finds of a line whose first character past the separators is a digit
// or a sign (`numeric`) or an O, an E or an apostrophe, from its start
// (`start`: its first characters, up to the few the kind needs).
bool find_in_line(std::string_view start, bool numeric, LineFinds& f) {
  if (!start.empty() && start.back() == '\r') start.remove_suffix(1);
  if (numeric) {
    f.unit = fixed_record_unit(start);
    f.fixed = true;
    return f.unit > 0;
  }
  f.path = open_close_file(start);
  f.unit = external_record_unit(start);
  // The array and list readers take a control record's first
  // kLineLength characters (read_line_fixed): a longer line also names
  // the file of its cut path.
  if (start.size() > kLineLength) {
    f.cut = open_close_file(start.substr(0, kLineLength));
    if (f.cut == f.path) f.cut.clear();
  }
  return !f.path.empty() || !f.cut.empty() || f.unit > 0;
}

// One block of an input looked over: the newlines in it and the finds of
// the lines that start in it.
struct BlockFinds {
  long newlines = 0;
  bool failed = false;  // not read: the file is taken as ending before it
  std::vector<LineFinds> finds;
};

constexpr std::size_t kScanBlock = std::size_t(256) << 10;  // bytes of a block
constexpr std::size_t kKept = 4096;       // of a line's start; a path is shorter
constexpr std::size_t kFixedKept = 64;    // of a line that starts with a number: its first fields
constexpr std::ptrdiff_t kScanBytesPerWork = 4;

// Block b of the `size` bytes of the file on fd, with `buffer` to read it
// into (its byte before, to tell whether its first byte starts a line, and
// kKept bytes after, to hold the start of its last line).
void scan_block(int fd, std::size_t size, std::size_t b, std::vector<char>& buffer, BlockFinds& out) {
  const std::size_t s = b * kScanBlock, e = std::min(size, s + kScanBlock);
  const std::size_t from = s > 0 ? s - 1 : 0, to = std::min(size, e + kKept);
  buffer.resize(to - from);
  for (std::size_t got = 0; got < to - from;) {
    const ssize_t n = ::pread(fd, buffer.data() + got, to - from - got, static_cast<off_t>(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.failed = true;
      return;
    }
    got += static_cast<std::size_t>(n);
  }
  const auto at = [&](std::size_t x) { return buffer[x - from]; };
  std::size_t q = s;
  bool line_start = s == 0 || at(s - 1) == '\n';
  // (a byte-order mark before the first line is not part of it)
  if (s == 0 && size >= 3 && std::memcmp(buffer.data(), "\xEF\xBB\xBF", 3) == 0) q = 3;
  while (q < e) {
    const char* p = buffer.data() + (q - from);
    const auto* nl = static_cast<const char*>(std::memchr(p, '\n', to - q));
    const std::size_t len = nl ? static_cast<std::size_t>(nl - p) : to - q;
    if (line_start) {
      // The first character past the word parser's separators decides
      // (within the kept start: a control record's keyword lies in the
      // columns the readers take).
      const std::size_t window = std::min(len, kKept);
      std::size_t k = 0;
      while (k < window && (p[k] == ' ' || p[k] == '\t' || p[k] == ',')) ++k;
      if (k < window) {
        // (an apostrophe: the keyword in quotes, which the parser drops)
        // (a digit or a sign: a control record in fixed columns)
        const char c = p[k];
        const bool numeric = (c >= '0' && c <= '9') || c == '-' || c == '+';
        const bool candidate = numeric || c == 'O' || c == 'o' || c == 'E' || c == 'e' || c == '\'';
        LineFinds f;
        f.line = out.newlines;
        if (candidate && find_in_line(std::string_view(p, std::min(len, numeric ? kFixedKept : kKept)), numeric, f))
          out.finds.push_back(std::move(f));
      }
    }
    if (!nl || q + len >= e) break;  // a newline past the block is the next block's
    ++out.newlines;
    q += len + 1;
    line_start = true;
  }
}

// Adds the files that the lines of the input `file` read through
// OPEN/CLOSE, each with its line, and the units its lines read through
// EXTERNAL or an array control record in fixed columns.  Only a regular
// file is read (a device or a pipe may never end), in blocks looked over on
// the pool's threads, and only the start of a line whose first character
// past the separators is an O, an E, an apostrophe, a digit or a sign is
// looked at (of a number, the columns of a control record in fixed
// columns: a control record in that form names its unit in columns 1-10).
// The line is the line reader's (a byte-order mark before the first line
// and a carriage return at the end are not part of it), and its file is the
// one the array and list readers open (open_close_file).  The finds come in
// the order of the lines, as a reading line by line gives them.
void add_open_close_paths(const std::string& file, std::vector<EntryPath>& into, std::vector<ExternalRead>& external) {
  // (opened without waiting and judged by what was opened: a named pipe
  // put in the file's place after a look at its name would never end)
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  const std::size_t blocks = (size + kScanBlock - 1) / kScanBlock;
  std::vector<BlockFinds> found(blocks);
  parallel_ranges(static_cast<std::ptrdiff_t>(blocks), static_cast<std::ptrdiff_t>(size) / kScanBytesPerWork,
                  [&](std::ptrdiff_t b0, std::ptrdiff_t b1) {
                    std::vector<char> buffer;
                    for (std::ptrdiff_t b = b0; b < b1; ++b)
                      scan_block(fd, size, static_cast<std::size_t>(b), buffer, found[static_cast<std::size_t>(b)]);
                  });
  ::close(fd);
  long line = 1;
  for (const BlockFinds& bf : found) {
    if (bf.failed) break;
    for (const LineFinds& f : bf.finds) {
      const InputPlace where{file, line + f.line};
      if (f.fixed) {
        external.push_back({f.unit, where, "the unit of an array control record",
                            "through an array control record in fixed columns"});
        continue;
      }
      if (!f.path.empty()) into.push_back({0, f.path, file_identity(f.path), place_text(where)});
      if (f.unit > 0) external.push_back({f.unit, where, "the EXTERNAL unit of input", "through EXTERNAL"});
      if (!f.cut.empty()) into.push_back({0, f.cut, file_identity(f.cut), place_text(where)});
    }
    line += bf.newlines;
  }
}

// The files of the last name file's inputs read through OPEN/CLOSE.
std::vector<EntryPath>& open_close_files() {
  static std::vector<EntryPath> files;
  return files;
}

std::vector<EntryPath> entry_paths(const std::vector<NameLine>& lines, int nameunit,
                                   std::vector<ExternalRead>& external) {
  std::vector<EntryPath> paths;
  std::vector<std::size_t> inputs;  // the entries of text files the run reads
  for (const NameLine& l : lines) {
    if (is_blank_line(l.text) || is_comment_line(l.text) || is_too_long(l.text)) continue;
    EntryWords e = entry_words(l.text, {}, -1, nameunit, true);
    if (e.path.empty()) continue;
    paths.push_back({l.number, e.path, file_identity(e.path)});
    if (e.type == "LIST" || e.type.find("(BINARY)") != std::string::npos) continue;
    // A text data file that is there before the run and that the run does
    // not empty may be input of a package that reads arrays from it (the
    // surface-water direct runoff, period by period): its control records
    // name files and units too.
    if (e.type == "DATA" || e.type == "DATAGLO") {
      const std::string_view status = entry_status(e, nameunit);
      if (status == "REPLACE" || status == "NEW" || status == "SCRATCH") continue;
    }
    inputs.push_back(paths.size() - 1);
  }
  const std::size_t named = paths.size();
  // Each file once: the inputs, then the files they read through
  // OPEN/CLOSE, which can name more (a block of SWR input read through
  // OPEN/CLOSE names its geometry's points the same way).
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  const auto look_over = [&](std::size_t n) {
    const FileId& id = paths[n].id;
    if (id.exists && !seen.insert({id.dev, id.ino}).second) return;
    const std::string file = paths[n].path;  // paths grows below
    add_open_close_paths(file, paths, external);
  };
  for (const std::size_t n : inputs) look_over(n);
  for (std::size_t n = named; n < paths.size(); ++n) look_over(n);
  open_close_files().assign(paths.begin() + static_cast<std::ptrdiff_t>(named), paths.end());
  return paths;
}

// Before the entry on `line` is opened for writing: no other entry of the
// whole name file may name the same file, through any spelling or link.
void refuse_shared_output(const NameFile& nam, long line, const std::vector<EntryPath>& paths) {
  const auto self = std::find_if(paths.begin(), paths.end(), [&](const EntryPath& p) { return p.line == line; });
  if (self == paths.end()) return;
  for (const EntryPath& other : paths) {
    if (other.line == line || !same_file(self->id, other.id)) continue;
    if (!other.via.empty())
      name_file_fault(nam, line, "a file that an input reads may not be opened for writing",
                      quoted_text(self->path) + ", read through OPEN/CLOSE at " + other.via +
                          (other.path != self->path ? " (as " + quoted_text(other.path) + ")" : std::string()));
    name_file_fault(nam, line, "a file can be named only once, and this entry opens it for writing",
                    quoted_text(self->path) + ", also named on line " + std::to_string(other.line) +
                        (other.path != self->path ? " (as " + quoted_text(other.path) + ")" : std::string()));
  }
}

// The entry on `line` names a file that is open already (an earlier entry,
// or the name file itself).
void refuse_open_path(const NameFile& nam, long line, const std::string& expected, const std::string& path,
                      int nameunit, const std::vector<std::pair<int, long>>& opened) {
  Unit* other = units().find_path(path);
  if (!other) return;
  std::string whose;
  if (other->number() == nameunit) {
    whose = " (the name file)";
  } else {
    for (const auto& [unit, l] : opened)
      if (unit == other->number()) whose = " (line " + std::to_string(l) + ")";
  }
  name_file_fault(nam, line, expected,
                  quoted_text(path) + ", already open on unit " + std::to_string(other->number()) + whose);
}

// What holds unit `unit` that an entry names: the name file itself (on
// unit 99, which the array and list readers take for their OPEN/CLOSE files
// after it), or the entry of an earlier line.
std::string unit_holder(int unit, int nameunit, const std::vector<std::pair<int, long>>& opened) {
  const Unit* u = units().get(unit);
  const std::string file = u ? quoted_text(u->path()) : std::string();
  if (unit == nameunit)
    return "unit " + std::to_string(unit) + " holds the name file " + file + " while it is read" +
           (unit == kOpenCloseUnit ? ", and after it the array and list readers open their OPEN/CLOSE files on it"
                                   : std::string()) +
           ": give this file another unit";
  for (const auto& [n, line] : opened)
    if (n == unit)
      return "unit " + std::to_string(unit) + " is already open on " + file + " (line " + std::to_string(line) + ")";
  return "unit " + std::to_string(unit) + " is already open on " + file;
}

void write_title_banner(Unit& list, std::string_view version, std::string_view edition) {
  const std::string_view v = rtrim(version);
  const int lead = 40 - (static_cast<int>(v.size()) + 8) / 2;
  fput(list,
       "34X,\"PELAGOR\",A,/,6X,\"CALDRA BASIN INSTITUTE MODULAR\",\" FINITE-DIFFERENCE GROUNDWATER-FLOW MODEL\",/,"
       "A,\"VERSION \",A,/,20X,\"BASED ON PELAGOR-2005 VERSION \",\"1.11.00 08/30/2013\",/",
       fixed_width(edition, 10), std::string(lead > 0 ? static_cast<std::size_t>(lead) : 0, ' '), v);
}

// The slot of a type word, 0 when none matches.  Blank slots never match.
int find_slot(const std::string& type, const PkgTypeTable& pkgtype, int nslots) {
  for (int k = 1; k <= nslots; ++k) {
    const std::string_view w = rtrim(pkgtype[static_cast<std::size_t>(k - 1)]);
    if (!w.empty() && w == type) return k;
  }
  return 0;
}

// What to write instead of the file type `type` that no slot and no type of
// the reader's own matches: the known types a slip of one key away (two for
// a word of more than four characters), or every known type when none is.
std::string known_types_note(const std::string& type, const PkgTypeTable& pkgtype, int nslots) {
  std::vector<std::string_view> known = {"LIST", "BAS6", "DATA", "DATA(BINARY)", "DATAGLO", "DATAGLO(BINARY)"};
  for (int k = 1; k <= nslots; ++k) {
    const std::string_view w = rtrim(pkgtype[static_cast<std::size_t>(k - 1)]);
    // not the blank slots, nor the reserved lower-case words that never match
    const auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
    if (!w.empty() && std::none_of(w.begin(), w.end(), lower)) known.push_back(w);
  }
  const std::vector<std::string_view> nearest = nearest_words(type, known);
  std::string list;
  for (const std::string_view w : nearest.empty() ? known : nearest) {
    if (!list.empty()) list += ", ";
    list += w;
  }
  if (!nearest.empty())
    return (nearest.size() == 1 ? "the nearest known file type: " : "the nearest known file types: ") + list;
  return "the known file types: " + list;
}

}  // namespace

std::string open_close_reader(const std::string& path) {
  const FileId id = file_identity(path);
  for (const EntryPath& p : open_close_files())
    if (same_file(id, p.id)) return p.via;
  return {};
}

void SGWF2BAS7OPEN(int nameunit, int& LISTUNIT, Array<int>& PKGUNIT, const PkgTypeTable& pkgtype, int nslots,
                   std::string_view version, int& BASUNIT, int& highest_unit, std::string_view edition) {
  assert(nslots >= 1 && nslots <= kPkgSlots);
  if (!PKGUNIT.allocated() || PKGUNIT.size() < static_cast<std::size_t>(nslots)) PKGUNIT = Array<int>::make(nslots);
  PKGUNIT.fill(0);
  forget_named_data_units();  // a new run: no package named one yet
  units().forget_expected_inputs();
  units().hold_output();      // until the input is read, nothing reaches an output file
  LISTUNIT = 0;
  BASUNIT = 0;
  units().set_listing_unit(0);

  Unit* namu = units().get(nameunit);
  if (!namu) stop_with_listing_message("THE NAME FILE IS NOT OPEN ON UNIT " + std::to_string(nameunit));
  const NameFile nam{*namu};
  const std::vector<NameLine> lines = read_name_lines(*namu);
  std::vector<ExternalRead> external;  // the units the inputs read through EXTERNAL
  const std::vector<EntryPath> paths = entry_paths(lines, nameunit, external);
  // whoever opens them, the entries below or a package
  for (const ExternalRead& x : external) units().expect_input(x.unit, x.use, x.where);
  const auto external_read = [&](int unit) -> const ExternalRead* {
    for (const ExternalRead& x : external)
      if (x.unit == unit) return &x;
    return nullptr;
  };
  std::vector<std::pair<int, long>> opened;  // unit and line of every entry opened

  bool any_entry = false;
  for (const NameLine& nl : lines) {
    const std::string& raw = nl.text;
    // 1. blank lines are passed over (a line of tabs is blank too: it has no word)
    if (is_blank_line(raw)) continue;
    // 2. comment lines are echoed once the listing file exists
    if (is_comment_line(raw)) {
      if (LISTUNIT > 0) units().listing().write_line(fixed_width(raw, kNameFileLineLength));
      continue;
    }
    // A longer line would lose the end of its path or status word.
    if (is_too_long(raw))
      name_file_fault(nam, nl.number,
                      "a name-file line may hold at most " + std::to_string(kNameFileLineLength - 1) +
                          " characters; shorten it (or its path)",
                      std::to_string(rtrim(raw).size()) + " characters");

    // 3. type, unit, path
    EntryWords e = entry_words(raw, nam.at(nl.number), LISTUNIT, nameunit, false);
    const std::string& type = e.type;
    const std::string& path = e.path;
    const int unit = e.unit;

    if (unit < 1 || unit > UnitTable::kMaxUnit)
      name_file_fault(nam, nl.number, "unit numbers must be from 1 to " + std::to_string(UnitTable::kMaxUnit),
                      "unit " + std::to_string(unit) + " of file " + quoted_text(path));
    // 4. a unit already in use (an earlier entry's or the name file's)
    if (units().is_open(unit))
      stop_with_text_at(
          units().listing(),
          fstr("1X,/,1X,\"CANNOT OPEN \",A,\" ON UNIT\",I4,\" BECAUSE UNIT IS ALREADY BEING USED\"", path, unit) +
              fstr("1X,A", unit_holder(unit, nameunit, opened)),
          nam.at(nl.number));
    // 5.
    if (unit > highest_unit) highest_unit = unit;
    OpenArgs a;

    // 6. the listing file comes first
    if (!any_entry) {
      if (type != "LIST")
        stop_with_text(units().console(),
                       fstr("1X,A,/,1X,A", " FIRST ENTRY IN NAME FILE MUST BE \"LIST\".",
                            input_message(nam.at(nl.number),
                                          "the first entry of the name file is the listing file's (LIST, its "
                                          "unit and its path); this one is of file type " + type,
                                          quoted_text(rtrim(raw)))));
      any_entry = true;
      if (path.empty()) name_file_fault(nam, nl.number, "the listing file needs a file name");
      refuse_open_path(nam, nl.number, "the listing file must be a file not open yet", path, nameunit, opened);
      refuse_shared_output(nam, nl.number, paths);
      a.status = "REPLACE";
      const OpenResult res = units().open(unit, path, FileStatus::Replace, FileForm::Formatted, FileAction::Write);
      if (!res.unit) open_failure(nam, nl.number, path, unit, a, res.error, path_pieces(e));
      opened.emplace_back(unit, nl.number);
      res.unit->set_entry(place_text(nam.at(nl.number)));
      LISTUNIT = unit;
      units().set_listing_unit(unit);
      Unit& list = *res.unit;
      write_title_banner(list, version, edition);
      fput(list, "1X,\"LIST FILE: \",A,/,25X,\"UNIT \",I4", path, LISTUNIT);
      warn_of_path_pieces(nam, nl.number, e);
      continue;
    }

    const bool data_type = type == "DATA" || type == "DATAGLO" || type == "DATA(BINARY)" || type == "DATAGLO(BINARY)";
    if (type == "BAS6") {
      BASUNIT = unit;
      a.status = "OLD";
      a.action = "READ";
    } else if (type == "DATA(BINARY)" || type == "DATAGLO(BINARY)") {
      a.form = "BINARY";
    } else if (type == "DATA" || type == "DATAGLO") {
      a.form = "FORMATTED";
    } else if (const int k = find_slot(type, pkgtype, nslots); k > 0) {
      PKGUNIT(k) = unit;
      a.status = "OLD";
      a.action = "READ";
    } else {
      stop_with_text(units().listing(), fstr("1X,A,/,1X,A,/,1X,A", "ILLEGAL FILE TYPE IN NAME FILE: " + type,
                                             " at " + place_text(nam.at(nl.number)),
                                             known_types_note(type, pkgtype, nslots)));
    }
    if (data_type) {
      const std::string_view st = entry_status(e, nameunit);
      if (st == "REPLACE" || st == "OLD") a.status = std::string(st);
    }
    if (a.action.empty()) a.action = a.status == "OLD" ? "READ" : "READWRITE";

    Unit& list = units().listing();
    fput(list,
         "1X,/,1X,\"OPENING \",A,/,1X,\"FILE TYPE:\",A,\"   UNIT \",I4,3X,\"STATUS:\",A,/,1X,\"FORMAT:\",A,3X,"
         "\"ACCESS:\",A",
         path, type, unit, fixed_width(a.status, 7), fixed_width(a.form, 20), fixed_width(a.access, 20));
    if (path.empty())
      name_file_fault(nam, nl.number, "file type " + type + " on unit " + std::to_string(unit) + " needs a file name");
    refuse_open_path(nam, nl.number, "a file can be named only once", path, nameunit, opened);
    const FileAction action = to_action(a.action);
    if (action != FileAction::Read) refuse_shared_output(nam, nl.number, paths);
    const ExternalRead* read = external_read(unit);
    if (read && a.status == "REPLACE")
      name_file_fault(nam, nl.number,
                      "a file that an input reads " + std::string(read->via) +
                          " may not be opened REPLACE, which empties it",
                      "unit " + std::to_string(unit) + " of file " + quoted_text(path) + ", read " + read->via +
                          " at " + place_text(read->where));
    const OpenResult res = units().open(unit, path, to_status(a.status),
                                        a.form == "BINARY" ? FileForm::Binary : FileForm::Formatted, action);
    if (!res.unit) open_failure(nam, nl.number, path, unit, a, res.error, path_pieces(e));
    opened.emplace_back(unit, nl.number);
    res.unit->set_entry(place_text(nam.at(nl.number)));
    if (action != FileAction::Read) warn_of_path_pieces(nam, nl.number, e);
  }

  // 7.
  if (!any_entry) stop_with_message(units().console(), " NAME FILE IS EMPTY.");
  if (BASUNIT == 0) stop_with_message(units().listing(), " BAS PACKAGE FILE HAS NOT BEEN OPENED.");
  units().close(nameunit);
}

}  // namespace pel
