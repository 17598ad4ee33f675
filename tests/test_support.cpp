#include "tests/test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

void TempDirTest::SetUp() {
  previous_ = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "qova-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  fs::current_path(root_);
}

void TempDirTest::TearDown() {
  fs::current_path(previous_);
  std::error_code ignored;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

void TempDirTest::WriteFile(const fs::path& relative, std::string_view bytes) {
  fs::path path = root_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDirTest::ReadFile(const fs::path& relative) const {
  std::ifstream in(root_ / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TempDirTest::MakeDir(const fs::path& relative) { fs::create_directories(root_ / relative); }

bool TempDirTest::Exists(const fs::path& relative) const {
  return fs::exists(fs::symlink_status(root_ / relative));
}
