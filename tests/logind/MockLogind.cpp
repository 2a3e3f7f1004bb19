/*
 * Runs a private dbus-daemon and a Python dbusmock logind as child processes for tests, and talks
 * to them over sd-bus. TPrivateBus starts the daemon and treats the first byte it prints on a pipe
 * as the sign that it listens. TMockLogind then starts the mock with that bus as its system bus
 * and polls through its own TBusClient until the logind name is owned, and later reads back the
 * calls the mock logged. TChild owns each process and kills and reaps it when destroyed.
 * ChildEnvironment refuses any address outside the private socket, so no child can reach the
 * machine's own buses.
 */
#include "MockLogind.h"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vesperkeep::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Generous: a loaded machine may take a while to start Python.
constexpr auto StartTimeout = 30s;

// A file that cannot be opened gives an empty string rather than an exception, because inserting
// the rdbuf of a failed stream writes nothing; the result only goes into error messages.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// sd-bus returns a negative errno on failure, so -13, for example, becomes "what failed: 13".
void Check(int result, const char* what) {
    if (result < 0)
        throw std::runtime_error(std::string(what) + " failed: " + std::to_string(-result));
}

// The children see only what they need: above all the private bus as their system bus, and no
// session bus to start.
std::vector<std::string> ChildEnvironment(const std::string& systemBus) {
    // rfind with position 0 can only match at the start, so this is a starts-with test on the
    // socket's address.
    if (systemBus.rfind("unix:path=" + PrivateSystemBusSocket().string(), 0) != 0)
        throw std::logic_error("a test child would not be on the private bus: " + systemBus);
    // This list is the child's whole environment; nothing is inherited from the test process.
    return {"PATH=/usr/bin:/bin", "LANG=C.UTF-8",
            "DBUS_SESSION_BUS_ADDRESS=disabled:", "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus};
}

} // namespace

// The char pointers point into the caller's strings, which outlive execve; after the fork the
// child calls only prctl, getppid, dup2, execve and _exit.
TChild::TChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const fs::path& output, int stdoutPipe) {
    // Everything the child needs is prepared before the fork.
    std::vector<char*> args, env;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const auto& entry : environment)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    // O_CLOEXEC keeps these descriptors out of the new program; the copies that dup2 makes on 0, 1
    // and 2 do not carry the flag and so survive execve.
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Truncated at each start, so the file holds only this run's output, readable only by the
    // owner.
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (input < 0 || out < 0)
        throw std::runtime_error("cannot open the files of " + argv.front());
    // Taken before the fork so the child can tell whether its parent died before the death signal
    // was armed.
    const pid_t parent = getpid();

    Pid = fork();
    if (Pid == 0) {
        // Kills the child if the test process dies; the getppid check covers a parent that died
        // before prctl ran.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        dup2(input, 0);
        // With a pipe, stdout goes to it and only stderr goes to the file; without one, both go to
        // the file.
        dup2(stdoutPipe >= 0 ? stdoutPipe : out, 1);
        dup2(out, 2);
        // execve does no PATH search, so argv[0] must be a full path.
        execve(args[0], args.data(), env.data());
        // Reached only when execve failed.
        _exit(127);
    }
    // The parent's copies are closed on both success and fork failure before the error is thrown.
    close(input);
    close(out);
    if (Pid < 0)
        throw std::runtime_error("cannot start " + argv.front());
}

// SIGKILL, then a wait retried on EINTR, so the child never outlives the object as a zombie.
TChild::~TChild() {
    kill(Pid, SIGKILL);
    while (waitpid(Pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// WNOHANG gives 0 while the child lives; once it has exited this call reaps it, and every later
// call returns false.
bool TChild::Running() {
    return waitpid(Pid, nullptr, WNOHANG) == 0;
}

void TBusClient::TClose::operator()(sd_bus* bus) const {
    sd_bus_close_unref(bus);
}

// Bus takes ownership right after sd_bus_new, so a later failed Check still closes the connection;
// bus-client mode sends Hello and registers on the daemon.
TBusClient::TBusClient(const std::string& address) {
    sd_bus* bus = nullptr;
    Check(sd_bus_new(&bus), "sd_bus_new");
    Bus.reset(bus);
    Check(sd_bus_set_address(bus, address.c_str()), "sd_bus_set_address");
    Check(sd_bus_set_bus_client(bus, 1), "sd_bus_set_bus_client");
    Check(sd_bus_start(bus), "connecting to the private bus");
}

// Any failure, of the call or of reading the reply, throws rather than returning false. The error
// is freed before the reply is read, and the reply is released on every path.
bool TBusClient::NameHasOwner(const std::string& name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call_method(Bus.get(), "org.freedesktop.DBus",
                                          "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "NameHasOwner", &error, &reply, "s", name.c_str());
    sd_bus_error_free(&error);
    int owned = 0;
    const int read = called < 0 ? called : sd_bus_message_read(reply, "b", &owned);
    sd_bus_message_unref(reply);
    Check(read, "NameHasOwner");
    return owned != 0;
}

// dbusmock's AddMethod adds or replaces a method on the Manager interface: in-signature, an empty
// out-signature and Python code for its body.
void TBusClient::AddMethod(const std::string& name, const std::string& inSignature,
                           const std::string& code) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int called = sd_bus_call_method(
        Bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
        "AddMethod", &error, nullptr, "sssss", "org.freedesktop.login1.Manager", name.c_str(),
        inSignature.c_str(), "", code.c_str());
    // Copied before sd_bus_error_free releases the message.
    const std::string message = error.message ? error.message : "";
    sd_bus_error_free(&error);
    if (called < 0)
        throw std::runtime_error("AddMethod " + name + " failed: " + message);
}

// A socket file left behind by an earlier daemon is removed first; the read end of the pipe is
// kept and the write end becomes the daemon's stdout.
TPrivateBus::TPrivateBus(const fs::path& socket, const fs::path& scratch)
    : BusAddress("unix:path=" + socket.string()) {
    std::error_code ignored;
    fs::remove(socket, ignored);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe failed");
    AddressPipe = ends[0];
    try {
        Daemon = std::make_unique<TChild>(
            std::vector<std::string>{DBUS_DAEMON, std::string("--config-file=") + BUS_CONFIG,
                                     "--address=" + BusAddress, "--nofork", "--nopidfile",
                                     "--print-address"},
            ChildEnvironment(BusAddress), scratch / "bus.out", ends[1]);
    } catch (...) {
        // Both ends are closed before rethrowing, since no destructor runs for a constructor that
        // throws.
        close(ends[0]);
        close(ends[1]);
        throw;
    }
    // Closing the parent's write end means that a daemon dying before it prints makes read return
    // 0 instead of blocking.
    close(ends[1]);

    // The daemon prints its address once it listens.
    pollfd ready{AddressPipe, POLLIN, 0};
    // 30 s divided by 1 ms gives a poll timeout of 30000 ms.
    const int waited = poll(&ready, 1, static_cast<int>(StartTimeout / 1ms));
    char first = 0;
    // waited is 0 on timeout and negative on error; both, and a pipe that closes first, end with
    // the daemon's output in the exception.
    if (waited <= 0 || read(AddressPipe, &first, 1) != 1) {
        close(AddressPipe);
        throw std::runtime_error("dbus-daemon did not start: " + ReadFile(scratch / "bus.out"));
    }
}

// The daemon is killed and reaped before the pipe is closed.
TPrivateBus::~TPrivateBus() {
    Daemon.reset();
    close(AddressPipe);
}

// --system puts the mock on the system bus, which ChildEnvironment points at the private socket;
// -l makes it log every call to Log.
TMockLogind::TMockLogind(const TPrivateBus& bus, const fs::path& scratch)
    : Log(scratch / "logind.log"), Mock({"/usr/bin/python3", "-m", "dbusmock", "--system",
                                         "--template", "logind", "-l", Log.string()},
                                        ChildEnvironment(bus.Address()), scratch / "logind.out"),
      Client(bus.Address()) {
    // The mock takes its name before it sets up its objects but handles no call before it has
    // them, so a call made once the name is owned finds the template loaded.
    const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
    // Polls every 20 ms and stops early with the mock's output if the mock has exited.
    while (!Client.NameHasOwner("org.freedesktop.login1")) {
        if (!Mock.Running() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the mock logind did not start: " +
                                     ReadFile(scratch / "logind.out"));
        std::this_thread::sleep_for(20ms);
    }
}

// A log line such as "<time> PowerOffWithFlags 16" gives "PowerOffWithFlags 16".
std::vector<std::string> TMockLogind::Calls() const {
    // Lines are "<time> <method> <arguments>"; a method that raised adds "<method> raised: ...".
    std::vector<std::string> calls;
    std::istringstream lines(ReadFile(Log));
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find(' ');
        // The extra line a raising method writes is skipped, so each call appears once; lines with
        // no space are dropped.
        if (space == std::string::npos || line.find(" raised: ") != std::string::npos)
            continue;
        calls.push_back(line.substr(space + 1));
    }
    return calls;
}

} // namespace vesperkeep::test
