#pragma once

// A fresh empty folder for a test's files, on every platform the tests run on (mkdtemp exists
// on POSIX systems only).

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace TestFolders {

// Creates a new folder named prefix followed by random hexadecimal digits inside parent and
// returns its path with '/' separators, or an empty string when none could be created.
inline std::string MakeTemporaryFolder(const std::filesystem::path& parent,
                                       const std::string& prefix) {
    // A folder that exists already is never reused; a few draws always find a new name.
    constexpr int kAttempts = 100;
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char suffix[9];
        std::snprintf(suffix, sizeof(suffix), "%08x", static_cast<unsigned>(rng()));
        const std::filesystem::path folder = parent / (prefix + suffix);
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) return folder.generic_string();
        if (error) return std::string();
    }
    return std::string();
}

// The same inside the system's temporary folder.
inline std::string MakeTemporaryFolder(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
    if (error) return std::string();
    return MakeTemporaryFolder(parent, prefix);
}

}  // namespace TestFolders
