/*
 * Tests logind power-off requests, both the blocking RequestLogindPowerOff and the asynchronous
 * TLogindPowerOff, against a mock logind on a private bus. The fixture starts and stops the bus
 * and the mock, and gives the mock PowerOffWithFlags or PowerOff bodies written in Python. Each
 * request runs with fds 1 and 2 captured, so the tests also check that it prints nothing. They
 * then compare the calls the mock logged. main puts the private bus into the environment before
 * any test runs, and SetUp checks it again for each test.
 */
#include "scheduler/PowerOffLogind.h"
#include "MockLogind.h"
#include "TempDir.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>

namespace vesperkeep::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What logind answers; each row of the tables below sets the mock up with some of these.
struct TMethod {
    // The method's D-Bus name as logind exposes it.
    const char* Name;
    // D-Bus signature of its argument: "t" for the flags, "b" for PowerOff's interaction flag.
    const char* InSignature;
    // Python body that dbusmock runs for the call; empty means the call returns without error.
    std::string Code;
};

// Throws if the file cannot be opened; otherwise returns its whole text.
std::string FileText(const char* path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Empty code, so every call succeeds.
const TMethod Accepts{"PowerOffWithFlags", "t", ""};
// As systemd 252, which knows flags 0x01 and 0x02 only; the end-to-end tests' stand-in answers
// with the same code.
const TMethod RejectsNewFlags{"PowerOffWithFlags", "t", FileText(OLD_LOGIND_POWER_OFF_RULE)};
// Raises InvalidArgs for every flags value, so the retry with 0 fails as well.
const TMethod RejectsAllFlags{"PowerOffWithFlags", "t",
                              "raise dbus.exceptions.DBusException('Invalid flags parameter',"
                              " name='org.freedesktop.DBus.Error.InvalidArgs')"};

// Raising("org.x.E", "No") gives "raise dbus.exceptions.DBusException('No', name='org.x.E')".
std::string Raising(const char* name, const char* message) {
    return std::string("raise dbus.exceptions.DBusException('") + message + "', name='" + name +
           "')";
}

// Sends fds 1 and 2 to a file while it lives, so a test sees whatever the code prints.
class TCapturedOutput {
public:
    // Flushing first keeps output already buffered out of the file; after dup2 the file stays open
    // through fds 1 and 2 even though fclose closes the FILE's own descriptor.
    explicit TCapturedOutput(const fs::path& file) : File(file) {
        std::fflush(stdout);
        std::fflush(stderr);
        SavedOut = dup(1);
        SavedErr = dup(2);
        std::FILE* capture = std::fopen(File.c_str(), "w");
        if (capture == nullptr)
            throw std::runtime_error("cannot capture the output");
        dup2(fileno(capture), 1);
        dup2(fileno(capture), 2);
        std::fclose(capture);
    }
    // Restores fds 1 and 2 even when Text was never called.
    ~TCapturedOutput() { Text(); }
    TCapturedOutput(const TCapturedOutput&) = delete;
    TCapturedOutput& operator=(const TCapturedOutput&) = delete;

    // The first call flushes and restores the saved fds; every call then reads the file again, so
    // it also works after restoring.
    std::string Text() {
        if (SavedOut >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            dup2(SavedOut, 1);
            dup2(SavedErr, 2);
            close(SavedOut);
            close(SavedErr);
            SavedOut = SavedErr = -1;
        }
        std::ifstream in(File);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    fs::path File;
    // -1 once restored, which makes a second restore a no-op.
    int SavedOut = -1, SavedErr = -1;
};

class PowerOffLogind : public ::testing::Test {
protected:
    // main set this variable, so the assertion stops a test whose environment has been changed
    // from reaching the machine's bus.
    void SetUp() override {
        const char* systemBus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        ASSERT_EQ(std::string(systemBus ? systemBus : ""), PrivateSystemBusAddress());
        // A killed daemon leaves its socket behind; without a bus there is no socket.
        fs::remove(PrivateSystemBusSocket());
    }

    // The temp dir takes the daemon's output file.
    void StartBus() { Bus.emplace(PrivateSystemBusSocket(), Dir.Path()); }
    // The mock is stopped before the bus it runs on.
    void StopBus() {
        Logind.reset();
        Bus.reset();
    }
    // Needs a started bus, since *Bus is dereferenced.
    void StartLogind(const std::vector<TMethod>& methods = {}) {
        Logind.emplace(*Bus, Dir.Path());
        Set(methods);
    }
    // Can also run after the mock has started, to change its answers during a test.
    void Set(const std::vector<TMethod>& methods) {
        for (const auto& method : methods)
            Logind->Control().AddMethod(method.Name, method.InSignature, method.Code);
    }

    // The call under test, which must stay silent whatever logind answers.
    bool PowerOff() {
        // The capture lives only for this call; Text restores fds 1 and 2 before any failure is
        // reported.
        TCapturedOutput output(Dir.Path() / "output.txt");
        const bool accepted = RequestLogindPowerOff();
        EXPECT_EQ(output.Text(), "");
        return accepted;
    }

    // Members are destroyed in reverse order: the mock first, then the bus, then the folder
    // holding their files.
    TTempDir Dir;
    std::optional<TPrivateBus> Bus;
    std::optional<TMockLogind> Logind;
};

using Calls = std::vector<std::string>;

struct TRequestCase {
    const char* Name;
    std::vector<TMethod> Logind;
    // The expected log lines in the form Calls returns, e.g. "PowerOffWithFlags 16".
    Calls Sent;
    bool Accepted;
};

// Lets gtest print a row by its name.
void PrintTo(const TRequestCase& row, std::ostream* out) {
    *out << row.Name;
}

class Request : public PowerOffLogind, public ::testing::WithParamInterface<TRequestCase> {};

TEST_P(Request, GoesDownTheStepsLogindOffers) {
    StartBus();
    StartLogind(GetParam().Logind);
    EXPECT_EQ(PowerOff(), GetParam().Accepted);
    EXPECT_EQ(Logind->Calls(), GetParam().Sent);
}

// InvalidArgs on the flags leads to a retry with 0, while an unknown PowerOffWithFlags leads to
// PowerOff instead; test names come from each row's Name.
INSTANTIATE_TEST_SUITE_P(
    Logind, Request,
    ::testing::Values(
        TRequestCase{"SkipsInhibitorsWhenForced", {Accepts}, Calls{"PowerOffWithFlags 16"}, true},
        TRequestCase{"DropsAFlagLogindDoesNotKnow",
                     {RejectsNewFlags},
                     Calls{"PowerOffWithFlags 16", "PowerOffWithFlags 0"},
                     true},
        // The template offers PowerOff alone, as logind before PowerOffWithFlags did.
        TRequestCase{"FallsBackToPowerOffWithoutInteraction", {}, Calls{"PowerOff False"}, true},
        // Refusals end the request; nothing else is tried.
        TRequestCase{"GivesUpWhenNoFlagsAreValid",
                     {RejectsAllFlags},
                     Calls{"PowerOffWithFlags 16", "PowerOffWithFlags 0"},
                     false},
        TRequestCase{
            "GivesUpWhenNoMethodIsKnown",
            {{"PowerOffWithFlags", "t", "raise dbus.exceptions.UnknownMethodException('')"},
             {"PowerOff", "b", "raise dbus.exceptions.UnknownMethodException('')"}},
            Calls{"PowerOffWithFlags 16", "PowerOff False"},
            false}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TRefusal {
    const char* Name;
    const char* Error;
    const char* Message;
};

void PrintTo(const TRefusal& row, std::ostream* out) {
    *out << row.Name;
}

class Refusal : public PowerOffLogind, public ::testing::WithParamInterface<TRefusal> {};

// The mock first refuses, then accepts once Set has replaced the method. The log holds exactly two
// calls with 16, so a refusal is not followed by a retry with 0 or by PowerOff.
TEST_P(Refusal, IsSilentAndTheNextRequestSucceedsOnceLogindAccepts) {
    StartBus();
    const std::string refuses = Raising(GetParam().Error, GetParam().Message);
    StartLogind({{"PowerOffWithFlags", "t", refuses}});
    EXPECT_FALSE(PowerOff());
    Set({Accepts});
    EXPECT_TRUE(PowerOff());
    EXPECT_EQ(Logind->Calls(), (Calls{"PowerOffWithFlags 16", "PowerOffWithFlags 16"}));
}

INSTANTIATE_TEST_SUITE_P(
    Logind, Refusal,
    ::testing::Values(
        TRefusal{"AccessDenied", "org.freedesktop.DBus.Error.AccessDenied", "Access denied"},
        TRefusal{"Inhibited", "org.freedesktop.login1.BlockedByInhibitorLock",
                 "Operation inhibited"},
        TRefusal{"NoInteraction", "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                 "Interactive authentication required."},
        TRefusal{"ShutdownInProgress", "org.freedesktop.login1.OperationInProgress",
                 "There's already a shutdown or sleep operation in progress"}),
    [](const auto& info) { return std::string(info.param.Name); });

// SetUp removed the socket and no bus was started, so the connection itself fails.
TEST_F(PowerOffLogind, IsRefusedWithoutABus) {
    EXPECT_FALSE(PowerOff());
}

TEST_F(PowerOffLogind, IsRefusedWithoutLogindAndSucceedsOnceItIsThere) {
    StartBus();
    EXPECT_FALSE(PowerOff());
    StartLogind({Accepts});
    EXPECT_TRUE(PowerOff());
}

// Only one call is expected at the end, so the log read holds only the second mock's call.
TEST_F(PowerOffLogind, SurvivesTheBusGoingAwayAndComingBack) {
    StartBus();
    StartLogind({Accepts});
    EXPECT_TRUE(PowerOff());
    StopBus();
    EXPECT_FALSE(PowerOff());
    StartBus();
    StartLogind({Accepts});
    EXPECT_TRUE(PowerOff());
    EXPECT_EQ(Logind->Calls(), Calls{"PowerOffWithFlags 16"});
}

// The mock handles nothing while the method sleeps; the request gives up long before.
TEST_F(PowerOffLogind, GivesUpOnALogindThatNeverAnswers) {
    StartBus();
    // The sleeping body keeps the mock from answering the call until the test ends.
    StartLogind({{"PowerOffWithFlags", "t", "time.sleep(600)"}});
    EXPECT_FALSE(PowerOff());
    EXPECT_EQ(Logind->Calls(), Calls{"PowerOffWithFlags 16"});
}

// Each step answers only after four seconds: the steps share the one deadline of the request
// instead of each having its own.
TEST_F(PowerOffLogind, GivesUpOnSlowStepsWithinOneDeadline) {
    StartBus();
    StartLogind({{"PowerOffWithFlags", "t",
                  "time.sleep(4)\n"
                  "raise dbus.exceptions.DBusException('Invalid flags parameter',"
                  " name='org.freedesktop.DBus.Error.InvalidArgs')"}});
    // Two steps of 4 s each would take at least 8 s; ending under 6 s shows the retry is cut off
    // by the first step's deadline.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PowerOff());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
}

// The program's power-off with a logind that never answers. The caller keeps a 10 ms timer and
// asks again at every tick, as a shutdown check would; it is never held up, and the request
// gives up on its own.
TEST_F(PowerOffLogind, NeverHoldsUpTheCallerAndGivesUpWithinSixSeconds) {
    StartBus();
    StartLogind({{"PowerOffWithFlags", "t", "time.sleep(600)"}});
    using Clock = std::chrono::steady_clock;
    // Includes the first PowerOffComputer call's own length, then the largest span between two
    // later calls.
    Clock::duration longestGap{};
    std::optional<Clock::duration> gaveUpAfter;
    {
        TCapturedOutput output(Dir.Path() / "output.txt");
        TLogindPowerOff powerOff;
        const auto start = Clock::now();
        // An empty callback, so no reason is delivered.
        powerOff.PowerOffComputer({});
        auto last = Clock::now();
        longestGap = last - start;
        // Stops after 10 s even if the request never ends, leaving gaveUpAfter empty.
        while (Clock::now() - start < 10s) {
            std::this_thread::sleep_for(10ms);
            if (!powerOff.Pending()) {
                gaveUpAfter = Clock::now() - start;
                break;
            }
            powerOff.PowerOffComputer({});
            const auto now = Clock::now();
            longestGap = std::max(longestGap, now - last);
            last = now;
        }
        EXPECT_EQ(output.Text(), "");
    }
    const auto inMilliseconds = [](Clock::duration span) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
    };
    // Printed after the capture ends, so the numbers reach the real stdout; -1 means the request
    // never gave up.
    std::printf("longest gap between ticks: %lld ms; the request gave up after %lld ms\n",
                static_cast<long long>(inMilliseconds(longestGap)),
                static_cast<long long>(gaveUpAfter ? inMilliseconds(*gaveUpAfter) : -1));
    EXPECT_LE(longestGap, 100ms);
    ASSERT_TRUE(gaveUpAfter) << "still pending after ten seconds";
    EXPECT_LT(*gaveUpAfter, 6s);
}

// Five checks, 100 ms apart, all fall inside the mock's 1 s answer, so only one call may be
// logged.
TEST_F(PowerOffLogind, StartsNoSecondRequestWhileOneIsPending) {
    StartBus();
    StartLogind({{"PowerOffWithFlags", "t", "time.sleep(1)"}});
    TLogindPowerOff powerOff;
    for (int check = 0; check < 5; ++check) {
        powerOff.PowerOffComputer({});
        std::this_thread::sleep_for(100ms);
    }
    // One deadline covers both waiting loops.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (powerOff.Pending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(powerOff.Pending());
    EXPECT_EQ(Logind->Calls(), Calls{"PowerOffWithFlags 16"});
    // Once it has ended, the next check asks again.
    powerOff.PowerOffComputer({});
    while (Logind->Calls().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Logind->Calls(), (Calls{"PowerOffWithFlags 16", "PowerOffWithFlags 16"}));
}

// The refusal reaches the caller from the default main context, which the window's event loop
// runs, with logind's own words.
TEST_F(PowerOffLogind, TellsARefusalWithLogindsReasonFromTheEventLoop) {
    StartBus();
    StartLogind({{"PowerOffWithFlags", "t",
                  "raise dbus.exceptions.DBusException('Interactive authentication required.',"
                  " name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')"}});
    TLogindPowerOff powerOff;
    std::optional<std::string> reason;
    powerOff.PowerOffComputer([&](const std::string& told) { reason = told; });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (powerOff.Pending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // The request has ended by now but the default context has not run, so a reason set already
    // would have come from another thread.
    EXPECT_FALSE(reason) << "told from the worker thread";
    while (!reason && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(reason, std::optional<std::string>("Interactive authentication required."));
}

// The request must not keep destruction waiting on the 600 s sleep.
TEST_F(PowerOffLogind, LetsTheProgramEndAtOnceWhileARequestIsPending) {
    StartBus();
    StartLogind({{"PowerOffWithFlags", "t", "time.sleep(600)"}});
    const auto start = std::chrono::steady_clock::now();
    {
        const std::unique_ptr<TPowerOff> powerOff = SystemPowerOff();
        powerOff->PowerOffComputer({});
        std::this_thread::sleep_for(200ms);
        // A reference dynamic_cast throws std::bad_cast if SystemPowerOff returned another kind of
        // TPowerOff.
        EXPECT_TRUE(dynamic_cast<TLogindPowerOff&>(*powerOff).Pending());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// A socket that takes connections and never speaks: the request is bounded while connecting too.
TEST_F(PowerOffLogind, GivesUpOnABusThatNeverAnswers) {
    // The socket listens but never accepts, so connects succeed through the backlog and then
    // nothing is ever answered.
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = PrivateSystemBusSocket().string();
    // Strictly less, leaving room for the terminating null that strcpy writes.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    fs::remove(path);
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 4), 0);
    EXPECT_FALSE(PowerOff());
    // Closed only after the request has given up.
    close(listening);
}

} // namespace

namespace {
// Created in main before any test and reset after all of them; the functions below dereference it,
// so they work only in between.
std::optional<TTempDir> RunFolder;
}

fs::path PrivateSystemBusSocket() {
    return RunFolder->Path() / "system_bus_socket";
}
std::string PrivateSystemBusAddress() {
    return "unix:path=" + PrivateSystemBusSocket().string();
}

} // namespace vesperkeep::test

// The code under test finds the system bus through DBUS_SYSTEM_BUS_ADDRESS, read with
// secure_getenv(); unless that yields the private bus, a test could reach the machine's own
// logind, so the run stops before any test.
int main(int argc, char** argv) {
    using namespace vesperkeep::test;
    // The private socket lives in this run's own folder.
    RunFolder.emplace();
    const std::string address = PrivateSystemBusAddress();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    // Disables the session bus, as ChildEnvironment does for the children.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // secure_getenv returns null in secure-execution mode, so this checks what the code under test
    // will actually see.
    const char* seen = secure_getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (seen == nullptr || address != seen) {
        std::fprintf(stderr,
                     "REFUSING TO RUN: the system bus would not be the private test bus "
                     "%s\n",
                     address.c_str());
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Ends the folder before main returns, after every test's bus and mock are gone.
    RunFolder.reset();
    return result;
}
