// One record of a package file read free-form (the basic package's FREE
// option) or under the package's fixed-column layout ("(I10,F10.0,...)").
// Every package record that can be read either way goes through this reader.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "util/fformat.h"
#include "util/stop.h"

namespace pel {

class Unit;

// Why records are read in fixed columns, for the note after a fixed-column
// read that fails on a line of blank-separated numbers ("the options line of
// the basic package, m.bas:1, holds no FREE"); empty: no note.  The basic
// package sets it when it reads its options.
void set_fixed_columns_reason(std::string reason);
// The note after a failed fixed-column read of `line` under `layout` (the
// reason, what FREE would change; with its line end), empty when no reason
// is set or the line holds no blank-separated numbers.
std::string free_format_note(const std::string& line, std::string_view layout);

class RecordReader {
 public:
  // A record of unit `u`: free-form when `free`, else under `fixed_layout`.
  RecordReader(Unit& u, bool free, std::string_view fixed_layout);
  // A record of unit `u` always read under `fixed_layout`, whatever the basic
  // package's FREE says: a failed read carries no note of FREE, which would
  // change nothing for it.
  RecordReader(Unit& u, std::string_view fixed_layout);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  void read(std::int32_t& v);
  void read(float& v);
  void read(std::span<std::int32_t> v);
  void read(std::span<float> v);
  // Free-form records only: a double-precision real, and a text item (a word
  // or a quoted text, in its own length; the caller fits it to its width).
  void read(double& v);
  void read(std::string& v);
  // Where the reader stands: the file and the line last read.
  InputPlace place() const { return src_.place(); }
  // End the record: the rest of its line is passed over.
  void finish();

 private:
  // The unit's lines, the last one kept for the note of a failed read.
  class KeptLines : public LineSource {
   public:
    explicit KeptLines(Unit& u) : u_(u) {}
    bool next_line(std::string& line) override;
    InputPlace place() const override { return u_.place(); }
    const std::string& last() const { return last_; }

   private:
    UnitLines u_;
    std::string last_;
  };
  static std::string fixed_columns_note(const void* self);

  KeptLines src_;
  std::string layout_;
  std::unique_ptr<FreeReader> free_;
  std::unique_ptr<FormatReader> fixed_;
  std::unique_ptr<StopNote> note_;  // fixed columns only
};

}  // namespace pel
