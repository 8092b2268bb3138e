// The demo executable's start-up failures, run as a separate process in a temporary working
// directory: exact standard output and exit code. All happen before any window exists, so
// no display is needed.

#include "tests/app/TestPictures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

struct ProgramResult {
    int exitCode = -1;
    std::string output;
};

// A start-up failure ends the program at once. Should start-up succeed by mistake, the demo
// would open its window (when a display is reachable) and wait for a user; the alarm (on
// Windows the bounded wait) ends it so that the test fails instead of hanging.
constexpr unsigned kProgramTimeLimitSeconds = 60;

// Runs program without arguments in folder and collects its standard output. The exit code
// stays -1 when the program did not exit by itself.
#ifdef _WIN32
ProgramResult RunInFolder(const std::string& program, const std::string& folder) {
    ProgramResult result;
    SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return result;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + program + "\"";
    const bool started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, folder.c_str(), &startup, &process) != 0;
    CloseHandle(writeEnd);
    if (started) {
        // The few lines fit into the pipe's buffer, so the program never waits for the reader.
        DWORD exitCode = 0;
        if (WaitForSingleObject(process.hProcess, kProgramTimeLimitSeconds * 1000) ==
                WAIT_OBJECT_0 &&
            GetExitCodeProcess(process.hProcess, &exitCode)) {
            result.exitCode = static_cast<int>(exitCode);
        } else {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        char buffer[256];
        DWORD n = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &n, nullptr) && n > 0) {
            result.output.append(buffer, n);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return result;
}

// Standard output is a text stream: each line feed arrives as carriage return and line feed.
std::string AsWritten(const std::string& text) {
    std::string written;
    for (char c : text) {
        if (c == '\n') written += '\r';
        written += c;
    }
    return written;
}
#else
// The emulator that runs the build's programs in a cross build (empty list otherwise).
const char* const kProgramRunner[] = {HARRISSIFT_PROGRAM_RUNNER nullptr};

ProgramResult RunInFolder(const std::string& program, const std::string& folder) {
    ProgramResult result;
    std::vector<char*> argv;
    for (const char* const* word = kProgramRunner; *word != nullptr; ++word) {
        argv.push_back(const_cast<char*>(*word));
    }
    argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return result;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (chdir(folder.c_str()) != 0) _exit(127);
        alarm(kProgramTimeLimitSeconds);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof(buffer))) > 0) result.output.append(buffer, n);
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

std::string AsWritten(const std::string& text) { return text; }
#endif

// Oversized: a readable picture wider than the 32768 pixels per side the programs take.
enum class FileState { Missing, Valid, Garbage, Truncated, Oversized };

struct StartupCase {
    const char* name;
    FileState camera;
    FileState training;
    const char* expectedOutput;
};

void MakeFile(const std::string& path, FileState state) {
    const TestPictures::RgbPicture picture = TestPictures::Blocks(64, 48, 7);
    switch (state) {
        case FileState::Missing:
            return;
        case FileState::Valid:
            ASSERT_TRUE(TestPictures::WriteBmp24(path, picture));
            return;
        case FileState::Garbage: {
            std::ofstream file(path, std::ios::binary);
            file << "this is not a picture at all, just some text that is long enough to "
                    "fill a header";
            return;
        }
        case FileState::Oversized:
            ASSERT_TRUE(TestPictures::WriteBmp24(path, TestPictures::Blocks(32769, 2, 7)));
            return;
        case FileState::Truncated: {
            ASSERT_TRUE(TestPictures::WriteBmp24(path, picture));
            std::filesystem::resize_file(path, 54 + 100);
            return;
        }
    }
}

class StartupTest : public testing::TestWithParam<StartupCase> {
protected:
    void SetUp() override {
        folder = TestPictures::MakeTemporaryFolder();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string folder;
};

TEST_P(StartupTest, PrintsTheMessageAndExitsWithOne) {
    const StartupCase& c = GetParam();
    MakeFile(folder + "/scene_left.bmp", c.camera);
    MakeFile(folder + "/training_image.bmp", c.training);

    const ProgramResult result = RunInFolder(HARRISSIFT_DEMO_PATH, folder);

    EXPECT_EQ(result.output, AsWritten(c.expectedOutput));
    EXPECT_EQ(result.exitCode, 1);
}

constexpr const char* kNoCamera = "error: could not open camera\n";
constexpr const char* kNoTraining = "error: could not open training image\n";

INSTANTIATE_TEST_SUITE_P(
    Files, StartupTest,
    testing::Values(
        // The camera is opened first: without it the training picture is never looked at.
        StartupCase{"NothingThere", FileState::Missing, FileState::Missing, kNoCamera},
        StartupCase{"CameraMissing", FileState::Missing, FileState::Valid, kNoCamera},
        StartupCase{"CameraUnreadable", FileState::Garbage, FileState::Valid, kNoCamera},
        StartupCase{"CameraTruncated", FileState::Truncated, FileState::Valid, kNoCamera},
        StartupCase{"TrainingMissing", FileState::Valid, FileState::Missing, kNoTraining},
        StartupCase{"TrainingUnreadable", FileState::Valid, FileState::Garbage, kNoTraining},
        StartupCase{"TrainingTruncated", FileState::Valid, FileState::Truncated, kNoTraining},
        StartupCase{"CameraBeyondTheLimits", FileState::Oversized, FileState::Valid, kNoCamera},
        StartupCase{"TrainingBeyondTheLimits", FileState::Valid, FileState::Oversized,
                    kNoTraining}),
    [](const testing::TestParamInfo<StartupCase>& param) { return param.param.name; });

#ifndef _WIN32
// Removes the variables that lead to a window system while it lives, and puts them back.
class CNoWindowSystem {
public:
    CNoWindowSystem() {
        for (Variable& variable : variables) {
            const char* value = std::getenv(variable.name);
            variable.saved = value != nullptr;
            variable.value = value != nullptr ? value : "";
            unsetenv(variable.name);
        }
    }
    ~CNoWindowSystem() {
        for (const Variable& variable : variables) {
            if (variable.saved) setenv(variable.name, variable.value.c_str(), 1);
        }
    }
    CNoWindowSystem(const CNoWindowSystem&) = delete;
    CNoWindowSystem& operator=(const CNoWindowSystem&) = delete;

private:
    struct Variable {
        const char* name;
        bool saved;
        std::string value;
    };
    Variable variables[3] = {
        {"DISPLAY", false, {}}, {"WAYLAND_DISPLAY", false, {}}, {"QT_QPA_PLATFORM", false, {}}};
};

// Without a window system the demo says so, once its pictures are read, and ends with 1
// instead of running a loop that no window could ever end. (The Windows demo is tested
// under Wine by NoWindowSystem.sh: a process that Wine starts keeps the X display of its
// parent, whatever the parent's environment says.)
TEST_F(StartupTest, WithoutAWindowSystemPrintsTheMessageAndExitsWithOne) {
    MakeFile(folder + "/scene_left.bmp", FileState::Valid);
    MakeFile(folder + "/training_image.bmp", FileState::Valid);
    ProgramResult result;
    {
        const CNoWindowSystem noWindowSystem;
        result = RunInFolder(HARRISSIFT_DEMO_PATH, folder);
    }
    EXPECT_EQ(result.output,
              "error: no window system, DISPLAY is not set, for CreateApplicationHandler\n");
    EXPECT_EQ(result.exitCode, 1);
}

// With the accelerator library on the search path its line comes first, written while the
// program starts, and the start-up message follows on the same stream.
TEST_F(StartupTest, TheAcceleratorsLinePrecedesTheMessage) {
    const char* saved = std::getenv("LD_LIBRARY_PATH");
    const std::string previous = saved != nullptr ? saved : "";
    ASSERT_EQ(setenv("LD_LIBRARY_PATH", HARRISSIFT_ACCELERATOR_DOUBLE_DIR, 1), 0);
    const ProgramResult result = RunInFolder(HARRISSIFT_DEMO_PATH, folder);
    if (saved != nullptr) {
        setenv("LD_LIBRARY_PATH", previous.c_str(), 1);
    } else {
        unsetenv("LD_LIBRARY_PATH");
    }
    EXPECT_EQ(result.output,
              std::string("info: loaded Quorvel Performance Primitives (QVA)\n") + kNoCamera);
    EXPECT_EQ(result.exitCode, 1);
}
#endif

}  // namespace
