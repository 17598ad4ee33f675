// Test fixtures shared by the in-process tests: a fresh temporary directory made current for
// the test, with helpers to lay out files in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// Creates a temporary directory, makes it the current directory, and removes it afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file (creating its directories) with exactly these bytes.
  void WriteFile(const std::filesystem::path& relative, std::string_view bytes = {});
  // Reads a whole file's bytes.
  std::string ReadFile(const std::filesystem::path& relative) const;
  void MakeDir(const std::filesystem::path& relative);
  bool Exists(const std::filesystem::path& relative) const;

  std::filesystem::path root_;

 private:
  std::filesystem::path previous_;
};
