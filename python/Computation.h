#pragma once

#include <mutex>
#include <string>
#include <vector>

// The section of a module call that computes, entered after the GIL has been released.
//
// The libraries keep process-wide state: the thread count of the parallel operations
// (Execution) and the random sequence RANSAC draws from (Random), and a classifier answers one
// call at a time. Computations therefore run one after the other, each with its own thread
// count: two Python threads calling the module at once wait for each other, while Python
// code of other threads keeps running. The "error: " lines the libraries report from the
// calling thread while a section is open are collected for the call (Messages) instead of
// being printed; lines from other threads go to standard error.
class CComputation {
public:
    // Waits for the running computation, then sets the thread count (0: one per hardware
    // thread) and starts collecting messages.
    explicit CComputation(int threads);
    // Stops collecting and lets the next computation run.
    ~CComputation();

    CComputation(const CComputation&) = delete;
    CComputation& operator=(const CComputation&) = delete;

    // The lines reported so far, each without its line feed.
    const std::vector<std::string>& Messages() const { return messages; }
    // The lines joined by "; ", or an empty string.
    std::string MessageText() const;

    // Installs the module's diagnostics function; called once when the module is imported.
    static void InstallDiagnostics();

private:
    std::unique_lock<std::mutex> lock;
    std::vector<std::string> messages;
    std::vector<std::string>* previousCapture;
};
