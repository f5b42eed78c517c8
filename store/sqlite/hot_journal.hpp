#pragma once
// What is left beside the database file when a write fails half-way.
#include <string>

namespace store::sqlite {

// After a failed write transaction SQLite may leave part of the run in the
// database file and, beside it, the journal that undoes it ("hot"): the file
// is whole only together with its journal, until a program reads it and
// SQLite plays the journal back. This reads the file once, so that it is whole
// on its own again. False when a hot journal is still there afterwards.
bool roll_back_hot_journal(const std::string& path) noexcept;

// Whether such a journal is beside the file at `path` now, without playing
// it back. (Any program that may write the file plays it back when it reads.)
bool hot_journal_beside(const std::string& path) noexcept;

}  // namespace store::sqlite
