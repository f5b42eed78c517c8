#pragma once
// A text file read in blocks of whole lines, decoded into UTF-8, as many times
// over as a command needs: standard input is kept in a temporary file first.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "tables/text_encoding.hpp"

namespace app {

class TextBlocks {
 public:
  // `file`, or standard input for "-". Throws Failure with the usage status
  // for a file that cannot be read.
  TextBlocks(const std::string& file, Encoding encoding);

  // The next block decoded, ending at a line break or the file's end; nullopt
  // at the end. Throws EncodingError (line and offset counted in the file)
  // at bytes that are no character of the encoding.
  std::optional<std::string> next();
  // Back to the file's start.
  void rewind();

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::string name_;
  Encoding encoding_;
  std::string carried_;         // bytes read past the last line break
  std::size_t offset_ = 0;      // of the next block's first byte in the file
  std::size_t lines_before_ = 0;  // line breaks before it
  bool at_end_ = false;
};

}  // namespace app
