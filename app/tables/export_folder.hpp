#pragma once
// The folder an export writes its files into: new or empty, nothing in it
// overwritten, every file on disk before the next, and whatever was written
// taken back unless the export is kept.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class ExportFolder {
 public:
  // Throws Failure bad input when `dir` is there and is not an empty folder.
  explicit ExportFolder(std::filesystem::path dir);
  ExportFolder(const ExportFolder&) = delete;
  ExportFolder& operator=(const ExportFolder&) = delete;
  // Takes back the files written and the folder made, unless kept.
  ~ExportFolder();

  // Writes the file `name` of the folder (made when absent), which must not
  // be there yet, and waits for it to reach the disk. Throws Failure.
  void write(const std::string& name, std::string_view bytes);
  // The same, the bytes given in pieces: begin, then add each, then end.
  void begin(const std::string& name);
  void add(std::string_view bytes);
  void end();
  // Writes `name` whole under another name and then gives it its own, so
  // that no reader finds it half written.
  void write_last(const std::string& name, std::string_view bytes);
  // The export is done: everything written stays.
  void keep() noexcept { kept_ = true; }

  [[nodiscard]] const std::filesystem::path& path() const { return dir_; }

 private:
  void make();
  void sync_folder();
  [[noreturn]] void fail(const std::string& what, const std::filesystem::path& file) const;

  std::filesystem::path dir_;
  bool made_ = false;
  bool there_ = false;
  bool kept_ = false;
  std::vector<std::filesystem::path> written_;
  int fd_ = -1;  // of the file begun and not yet ended
};

}  // namespace app
