// The temporary file is named ".<target name>.<process id>-<count>.tmp" in the target's
// folder and created exclusively, so two writers never share one; the rename over the target
// is atomic on POSIX systems (an observer sees the old file or the new one, never a part).

#include "image/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <filesystem>
#include <system_error>

#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

// Temporary names tried before giving up: each is new unless another writer took it.
constexpr int kNameAttempts = 100;
// Bytes of the target's name kept in the temporary name, leaving room for the dot, the process
// id, the count and ".tmp" within a 255-byte name.
constexpr size_t kMaxNameBytesKept = 200;

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// Creates fileName exclusively, empty, with the default permissions; false with errno set.
bool CreateExclusive(const std::string& fileName) {
#ifdef _WIN32
    const int descriptor =
        _open(fileName.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) return false;
    _close(descriptor);
#else
    const int descriptor = open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) return false;
    close(descriptor);
#endif
    return true;
}

bool Rename(const std::string& from, const std::string& to) {
#ifdef _WIN32
    // std::rename refuses an existing target on Windows; the library's rename replaces it.
    std::error_code error;
    std::filesystem::rename(std::filesystem::u8path(from), std::filesystem::u8path(to), error);
    if (error) errno = error.value();
    return !error;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Whether this process may write to the existing file fileName; errno set when not.
bool Writable(const std::string& fileName) {
#ifdef _WIN32
    return _access(fileName.c_str(), 2) == 0;
#else
    return access(fileName.c_str(), W_OK) == 0;
#endif
}

// The file a symbolic link at fileName finally names, or fileName itself.
bool ResolveLinks(const std::string& fileName, std::string* resolved) {
#ifdef _WIN32
    *resolved = fileName;
    return true;
#else
    struct stat info;
    if (lstat(fileName.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        *resolved = fileName;
        return true;
    }
    char* real = realpath(fileName.c_str(), nullptr);
    if (real == nullptr) return false;
    *resolved = real;
    std::free(real);
    return true;
#endif
}

}  // namespace

CAtomicFile::CAtomicFile(std::string targetName) : target(std::move(targetName)) {}

CAtomicFile::~CAtomicFile() { Discard(); }

bool CAtomicFile::Create() {
    Discard();
    inPlace = false;
    if (!ResolveLinks(target, &finalName)) return false;
    struct stat info;
    if (stat(finalName.c_str(), &info) == 0 && (info.st_mode & S_IFMT) != S_IFREG) {
        if ((info.st_mode & S_IFMT) == S_IFDIR) {
            errno = EISDIR;
            return false;
        }
        // A device or FIFO: written where it is.
        inPlace = true;
        path = finalName;
        return true;
    }
    // A file that may not be written stays so, although its folder would let it be replaced.
    if (stat(finalName.c_str(), &info) == 0 && !Writable(finalName)) return false;
    const size_t slash = finalName.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : finalName.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? finalName : finalName.substr(slash + 1);
    // The temporary name must fit where the target's name fits (255 bytes on most file
    // systems): a long name contributes its start only.
    if (name.size() > kMaxNameBytesKept) name.resize(kMaxNameBytesKept);
    static int count = 0;
    for (int attempt = 0; attempt < kNameAttempts; attempt++) {
        std::string candidate = folder;
        candidate += ".";
        candidate += name;
        candidate += ".";
        candidate += std::to_string(ProcessId());
        candidate += "-";
        candidate += std::to_string(++count);
        candidate += ".tmp";
        if (CreateExclusive(candidate)) {
            path = candidate;
            pending = true;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

const std::string& CAtomicFile::Path() const { return path; }

bool CAtomicFile::Commit() {
    if (inPlace) return true;
    if (!pending) {
        errno = ENOENT;
        return false;
    }
    // The replaced file's permissions carry over; a new file keeps the default ones.
    struct stat info;
    if (stat(finalName.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG) {
#ifdef _WIN32
        _chmod(path.c_str(), info.st_mode & (_S_IREAD | _S_IWRITE));
#else
        chmod(path.c_str(), info.st_mode & 07777);
#endif
    }
    if (!Rename(path, finalName)) {
        const int saved = errno;
        Discard();
        errno = saved;
        return false;
    }
    pending = false;
    return true;
}

void CAtomicFile::Discard() {
    if (!pending) return;
    const int saved = errno;
    std::remove(path.c_str());
    errno = saved;
    pending = false;
}
