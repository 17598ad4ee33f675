// A directory of a started program's run of its own, for the files that go with the run.
#pragma once

#include <string>
#include <string_view>

// A directory of a run's own (made with mkdtemp under TMPDIR, else /tmp), removed with
// everything in it at the end. The path is empty when it could not be made.
class PrivateDirectory {
 public:
  explicit PrivateDirectory(std::string_view prefix);
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
