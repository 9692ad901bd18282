// Files for the tests: a temporary directory that removes itself with everything in it, and whole files
// written and read in one call.
#pragma once

#include <string>
#include <string_view>

namespace m2s::testing {

// A fresh directory for one test, removed at the end of its scope even where the test left read-only
// files in it. A test whose process ends on purpose (a death test) makes it before the child starts,
// so that the parent removes it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// Creates or empties the file and writes exactly these bytes; a failure fails the test.
void writeFile(const std::string& path, std::string_view bytes);

// Every byte of the file, or "<missing>" when it cannot be opened.
std::string readFile(const std::string& path);

}  // namespace m2s::testing
