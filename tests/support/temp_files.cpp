// The temporary directory and the whole-file helpers of the tests, on POSIX and on Windows.
#include "support/temp_files.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace m2s::testing {

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp here: try numbered names until one is new.
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // std::rand is never seeded, so names repeat between runs. The attempt number and
    // create_directory's refusal of an existing directory make each try a new name.
    for (unsigned attempt = 0; attempt < 10000 && path_.empty(); ++attempt) {
        const std::filesystem::path candidate =
            base / ("m2s-test-" + std::to_string(std::rand()) + "-" + std::to_string(attempt));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) path_ = candidate.generic_string();
    }
    // With path_ left empty, the destructor removes nothing.
    if (path_.empty()) ADD_FAILURE() << "no temporary directory";
#else
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and not empty.
    const std::string prefix = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/m2s-test-";
    std::string pattern = prefix + "XXXXXX";
    // mkdtemp replaces the six X characters in place, which the writable data() of a string
    // allows.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed in " << prefix;
        return;
    }
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Read-only files and directories made by a test must not stop the clean-up.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    // The error_code forms report instead of throwing, so a failed clean-up cannot escape the
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A failed ASSERT returns from this void function, so a null file is never written.
    ASSERT_NE(file, nullptr) << path;
    // With no bytes, the file is still created or emptied.
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size()) << path;
    }
    EXPECT_EQ(std::fclose(file), 0) << path;
}

std::string readFile(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        // A text that no test writes, so a comparison fails visibly instead of matching an empty
        // file.
        return "<missing>";
    }
    char block[4096];
    std::size_t got = 0;
    // fread returns 0 at the end or on an error, which ends the loop.
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.append(block, got);
    }
    std::fclose(file);
    return bytes;
}

}  // namespace m2s::testing
