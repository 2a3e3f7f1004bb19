// A stand-in for a started program: records what it was given into
// $VESPERKEEP_RECORD_DIR/record-<pid>.txt. With --wait-for-release as its first argument it then
// runs on until the test creates the file "release" in that folder, and writes done-<pid> as it
// ends; so the test, not a guess at how slow the machine is, decides how long it runs. An
// argument --exit=N makes it end with code N, and --say=TEXT writes TEXT and a line end to its
// standard error, as 7-Zip writes why it failed.
#include "LaunchRecorder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

using namespace vesperkeep::test;

int main(int argc, char** argv) {
    const char* dir = std::getenv("VESPERKEEP_RECORD_DIR");
    if (!dir)
        return 2;
    const std::string pid = RecorderProcessId();
    const auto facts = RecorderSystemFacts();
    {
        std::ofstream record(std::string(dir) + "/record-" + pid + ".txt.part", std::ios::binary);
        record << "cwd=" << RecorderWorkingDirectory() << "\n";
        for (const auto& [key, value] : facts)
            record << key << "=" << value << "\n";
        const char* mark = std::getenv("VESPERKEEP_MARK");
        record << "mark=" << (mark ? mark : "") << "\n";
        for (int i = 1; i < argc; ++i)
            record << "arg=" << argv[i] << "\n";
    }
    // Appears whole or not at all.
    std::rename((std::string(dir) + "/record-" + pid + ".txt.part").c_str(),
                (std::string(dir) + "/record-" + pid + ".txt").c_str());
    if (argc > 1 && std::string(argv[1]) == "--wait-for-release") {
        // Ends by itself after a minute, so a test that died first leaves no process behind.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        const std::string release = std::string(dir) + "/release";
        while (!std::ifstream(release) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ofstream(std::string(dir) + "/done-" + pid);
    }
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--say=", 0) == 0)
            std::fprintf(stderr, "%s\n", argv[i] + 6);
    std::fflush(stderr);
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--exit=", 0) == 0)
            return std::atoi(argv[i] + 7);
    return 0;
}
