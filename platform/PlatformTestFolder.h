// A fresh folder of its own for each platform test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Platform.h"

// Gives each test an emptied folder under the system's temporary directory, named after the test
// alone, so tests running at the same time need different names.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("platform-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what a run that ended before TearDown left; a missing folder is no error.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The folder as the tool names it: ending with the separator.
  std::string Dir() const { return dir_.string() + platform::PathSeparator(); }
  void Put(const std::string& name, const std::string& content) {
    // The unnamed stream closes at the end of this statement, so the content is written before Put
    // returns.
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    // A file that cannot be opened gives an empty string, just as an empty one does.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<std::string> Sorted(std::vector<std::string> names) {
    // Byte order puts capitals first: "B.SAV" comes before "a.sav".
    std::sort(names.begin(), names.end());
    return names;
  }
  std::filesystem::path dir_;
};
