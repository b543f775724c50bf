#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return root; }
    std::filesystem::path operator/(const std::string& name) const { return root / name; }

    // Writes `content` to the file `name` in the directory, byte for byte.
    std::filesystem::path write(const std::string& name, const std::string& content) const;
    // Copies the repository's alphabet file into the directory.
    void copyAlphabet() const;

  private:
    std::filesystem::path root;
};

// The whole content of a file, byte for byte.
std::string readFile(const std::filesystem::path& file);

// The names of everything in a directory, sorted: to tell that no temporary file was left behind.
std::vector<std::string> entriesOf(const std::filesystem::path& directory);
