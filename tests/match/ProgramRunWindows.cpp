#include "tests/match/MatchTestSupport.h"

// Running a program on Windows: CreateProcessW with a command line quoted by the rules the
// C runtime's argument parser undoes (QuoteWindowsArgument), standard output and standard
// error through pipes read by a thread each (a child that fills one pipe while the other is
// not read would wait for ever), standard input from a file, from the null device or closed.
// The program's text streams write "\r\n" for every line feed: the captured text has them
// turned back into "\n", so that the tests compare the same text on every platform.

#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace MatchTestSupport {
namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

// Closes a handle when it goes out of scope.
class CHandle {
public:
    CHandle() = default;
    explicit CHandle(HANDLE opened) : handle(opened) {}
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    ~CHandle() { Close(); }
    void Close() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = nullptr;
    }
    HANDLE Get() const { return handle; }
    HANDLE* Out() { return &handle; }
    bool Valid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle = nullptr;
};

// A pipe whose write end the child inherits and whose read end stays here.
bool MakeOutputPipe(CHandle* readEnd, CHandle* writeEnd) {
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(readEnd->Out(), writeEnd->Out(), &inherit, 0)) return false;
    return SetHandleInformation(readEnd->Get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

HANDLE OpenInherited(const std::string& path, bool forWriting) {
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(Wide(path).c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void ReadAll(HANDLE pipe, std::string* text) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        text->append(buffer, got);
    }
}

std::string WithoutCarriageReturns(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines.push_back(text[i]);
    }
    return lines;
}

}  // namespace

ProgramRun RunWith(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder, const RunSetup& setup) {
    (void)folder;
    ProgramRun run;
    std::string commandLine = QuoteWindowsArgument(program);
    for (const std::string& argument : arguments) {
        commandLine += ' ';
        commandLine += QuoteWindowsArgument(argument);
    }
    CHandle outRead, outWrite, errRead, errWrite, in;
    if (!setup.outPath.empty()) {
        *outWrite.Out() = OpenInherited(setup.outPath, true);
    } else if (!MakeOutputPipe(&outRead, &outWrite)) {
        return run;
    }
    if (!setup.closeStandardError && !MakeOutputPipe(&errRead, &errWrite)) return run;
    if (!setup.inPath.empty()) {
        *in.Out() = OpenInherited(setup.inPath, false);
    } else if (!setup.closeStandardInput) {
        *in.Out() = OpenInherited("NUL", false);
    }
    if (!outWrite.Valid() || (!setup.inPath.empty() && !in.Valid())) return run;

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    // A closed stream is no handle at all: the child's C runtime then has no such stream.
    startup.hStdInput = in.Valid() ? in.Get() : nullptr;
    startup.hStdOutput = outWrite.Get();
    startup.hStdError = errWrite.Valid() ? errWrite.Get() : nullptr;
    std::wstring line = Wide(commandLine);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return run;
    }
    CHandle processHandle(process.hProcess);
    CHandle threadHandle(process.hThread);
    // Only the child holds the write ends now: the reads end when it has closed them.
    outWrite.Close();
    errWrite.Close();
    in.Close();
    std::string out, err;
    std::thread errReader;
    if (errRead.Valid()) errReader = std::thread([&] { ReadAll(errRead.Get(), &err); });
    if (outRead.Valid()) ReadAll(outRead.Get(), &out);
    if (errReader.joinable()) errReader.join();
    WaitForSingleObject(processHandle.Get(), INFINITE);
    DWORD exitCode = 0;
    if (GetExitCodeProcess(processHandle.Get(), &exitCode))
        run.exitCode = static_cast<int>(exitCode);
    if (!setup.outPath.empty()) {
        const std::vector<unsigned char> bytes = ReadBytes(setup.outPath);
        out.assign(bytes.begin(), bytes.end());
    }
    run.out = WithoutCarriageReturns(out);
    run.err = WithoutCarriageReturns(err);
    return run;
}

ProgramRun Run(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& folder) {
    return RunWith(program, arguments, folder, RunSetup());
}

}  // namespace MatchTestSupport
