#pragma once

#include <string>

// A file that appears at its name complete or not at all. It is written under a temporary name
// in the target's folder (so the final rename stays on one file system) and moved over the
// target by Commit; until then an existing target keeps its old content, and Discard (or the
// destructor) removes the temporary file. A target that is a symbolic link is replaced at the
// file it names. An existing target that is not a regular file (a device such as /dev/null, a
// FIFO) cannot be replaced: it is written in place. An existing file this process may not write
// is refused, as opening it for writing would be.
class CAtomicFile {
public:
    // Nothing is created before Create. target is the final file name.
    explicit CAtomicFile(std::string target);
    // Discards an uncommitted file.
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // Creates the empty temporary file (or checks that an existing non-regular target can be
    // opened for writing). False with errno set when that fails; nothing is left behind then.
    bool Create();
    // The name to write to after a successful Create: the temporary file, or the target itself
    // when it is written in place. The writer opens, writes and closes it itself.
    const std::string& Path() const;
    // Moves the written file over the target, with the permissions of the file it replaces.
    // False with errno set when that fails; the temporary file is removed then and the target
    // stays as it was.
    bool Commit();
    // Removes the temporary file; the target stays as it was. Nothing happens after Commit or
    // for a target written in place.
    void Discard();

private:
    std::string target;     // the file name as given
    std::string finalName;  // the file the rename replaces (a symbolic link's target)
    std::string path;       // the file written
    bool inPlace = false;
    bool pending = false;  // the temporary file exists and is neither committed nor removed
};
