#include "PowerOffLogind.h"
#include "PowerOff.h"

#include <glib.h>
#include <systemd/sd-bus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

namespace vesperkeep {
namespace {

// What logind offers depends on the systemd version, so the request goes down these steps:
// - systemd 257 and later: block inhibitors stop privileged callers too, unless the call carries
//   SD_LOGIND_SKIP_INHIBITORS (0x10) on PowerOffWithFlags.
// - systemd 248 to 256: PowerOffWithFlags answers a flag it does not know, 0x10 among them, with
//   InvalidArgs ("Invalid flags parameter"; systemd 252 of Debian 12 knows only
//   SD_LOGIND_ROOT_CHECK_INHIBITORS 0x01 and SD_LOGIND_KEXEC_REBOOT 0x02). Privileged callers pass
//   over inhibitors there without a flag, so the call is repeated with flags 0.
// - before systemd 248: PowerOffWithFlags is an UnknownMethod; PowerOff(interactive) remains.
// Interaction stays off throughout: nobody sits at an unattended machine to answer polkit.
constexpr std::uint64_t SkipInhibitors = UINT64_C(1) << 4;

// A logind (or a bus) that never answers must not hold a request forever: the whole request,
// connecting and every fall-back step included, counts as refused after this long.
constexpr std::chrono::microseconds RequestTimeout = std::chrono::seconds(5);

// Deadlines are kept on a clock that a change of the wall clock cannot move.
using TDeadlineClock = std::chrono::steady_clock;

constexpr const char* LogindService = "org.freedesktop.login1";
constexpr const char* LogindPath = "/org/freedesktop/login1";
constexpr const char* LogindManager = "org.freedesktop.login1.Manager";

struct TBusClose {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
struct TMessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct TSlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using TBus = std::unique_ptr<sd_bus, TBusClose>;
using TMessage = std::unique_ptr<sd_bus_message, TMessageUnref>;
using TSlot = std::unique_ptr<sd_bus_slot, TSlotUnref>;

enum class TAnswer { Accepted, InvalidArgs, UnknownMethod, Refused };

int KeepReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    static_cast<TMessage*>(userdata)->reset(sd_bus_message_ref(reply));
    return 0;
}

std::chrono::microseconds Left(TDeadlineClock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::microseconds>(deadline - TDeadlineClock::now());
}

// Waits until the bus has something to do, its own timeout comes, the deadline passes or the
// request is cancelled. False for the last two and for a broken connection.
bool WaitForBus(sd_bus* bus, TDeadlineClock::time_point deadline, int cancelFd) {
    const int fd = sd_bus_get_fd(bus);
    const int events = sd_bus_get_events(bus);
    if (fd < 0 || events < 0)
        return false;
    std::chrono::microseconds wait = Left(deadline);
    if (wait.count() <= 0)
        return false;
    std::uint64_t busTimeout = 0; // absolute, on the monotonic clock
    if (sd_bus_get_timeout(bus, &busTimeout) >= 0 && busTimeout != UINT64_MAX) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t nowMicroseconds =
            static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1'000;
        const auto untilBus = std::chrono::microseconds(
            busTimeout > nowMicroseconds ? busTimeout - nowMicroseconds : 0);
        wait = std::min(wait, untilBus);
    }
    pollfd fds[2] = {{fd, static_cast<short>(events), 0}, {cancelFd, POLLIN, 0}};
    // Rounded up, so a wait of less than a millisecond does not spin.
    const int milliseconds = static_cast<int>((wait.count() + 999) / 1000);
    const int woken = poll(fds, cancelFd >= 0 ? 2 : 1, milliseconds);
    if (woken < 0 && errno != EINTR)
        return false;
    return !(cancelFd >= 0 && fds[1].revents != 0);
}

// sd_bus_call() bounds only the call itself: while the connection is still being set up it waits
// for sd-bus's own timeouts, a minute and more, so the request runs its own loop against the one
// deadline of the whole request.
TAnswer Ask(sd_bus* bus, sd_bus_message* call, TDeadlineClock::time_point deadline, int cancelFd,
            std::string& reason) {
    reason = "systemd-logind did not answer in time";
    if (sd_bus_message_set_allow_interactive_authorization(call, 0) < 0)
        return TAnswer::Refused;
    const std::chrono::microseconds left = Left(deadline);
    if (left.count() <= 0)
        return TAnswer::Refused;
    TMessage reply;
    sd_bus_slot* pending = nullptr;
    if (sd_bus_call_async(bus, &pending, call, KeepReply, &reply,
                          static_cast<std::uint64_t>(left.count())) < 0)
        return TAnswer::Refused;
    const TSlot slot(pending);
    while (!reply) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0)
            return TAnswer::Refused;
        if (processed > 0)
            continue;
        if (!WaitForBus(bus, deadline, cancelFd))
            return TAnswer::Refused;
    }
    if (!sd_bus_message_is_method_error(reply.get(), nullptr))
        return TAnswer::Accepted;
    const sd_bus_error* error = sd_bus_message_get_error(reply.get());
    reason = error && error->message ? error->message
             : error && error->name  ? error->name
                                     : "systemd-logind refused";
    if (sd_bus_message_is_method_error(reply.get(), SD_BUS_ERROR_INVALID_ARGS))
        return TAnswer::InvalidArgs;
    if (sd_bus_message_is_method_error(reply.get(), SD_BUS_ERROR_UNKNOWN_METHOD))
        return TAnswer::UnknownMethod;
    return TAnswer::Refused;
}

TMessage NewCall(sd_bus* bus, const char* method) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, LogindService, LogindPath, LogindManager,
                                       method) < 0)
        return nullptr;
    return TMessage(call);
}

TAnswer AskPowerOffWithFlags(sd_bus* bus, std::uint64_t flags, TDeadlineClock::time_point deadline,
                             int cancelFd, std::string& reason) {
    const TMessage call = NewCall(bus, "PowerOffWithFlags");
    if (!call || sd_bus_message_append(call.get(), "t", flags) < 0)
        return TAnswer::Refused;
    return Ask(bus, call.get(), deadline, cancelFd, reason);
}

TAnswer AskPowerOff(sd_bus* bus, TDeadlineClock::time_point deadline, int cancelFd,
                    std::string& reason) {
    const TMessage call = NewCall(bus, "PowerOff");
    const int interactive = 0;
    if (!call || sd_bus_message_append(call.get(), "b", interactive) < 0)
        return TAnswer::Refused;
    return Ask(bus, call.get(), deadline, cancelFd, reason);
}

} // namespace

bool RequestLogindPowerOff(int cancelFd, std::string* reason) {
    std::string refusal;
    const bool accepted = [&] {
        const TDeadlineClock::time_point deadline = TDeadlineClock::now() + RequestTimeout;
        // A fresh connection each time: the bus may have gone away and come back since the last
        // check, and an unattended program must not hold on to a dead one.
        sd_bus* opened = nullptr;
        const int opening = sd_bus_open_system(&opened);
        if (opening < 0) {
            refusal = "the system bus cannot be reached: " + std::string(strerror(-opening));
            return false;
        }
        const TBus bus(opened);
        refusal = "the system bus refused a call without interaction";
        if (sd_bus_set_allow_interactive_authorization(bus.get(), 0) < 0)
            return false;

        TAnswer answer =
            AskPowerOffWithFlags(bus.get(), SkipInhibitors, deadline, cancelFd, refusal);
        if (answer == TAnswer::InvalidArgs)
            answer = AskPowerOffWithFlags(bus.get(), 0, deadline, cancelFd, refusal);
        if (answer == TAnswer::UnknownMethod)
            answer = AskPowerOff(bus.get(), deadline, cancelFd, refusal);
        return answer == TAnswer::Accepted;
    }();
    if (reason)
        *reason = accepted ? std::string() : refusal;
    return accepted;
}

// Should the eventfd be refused, requests still run; only the end of the program may then wait
// out a pending one, five seconds at most.
TLogindPowerOff::TLogindPowerOff() : CancelFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TLogindPowerOff::~TLogindPowerOff() {
    if (Worker.joinable()) {
        if (CancelFd >= 0) {
            const std::uint64_t one = 1;
            const ssize_t written = write(CancelFd, &one, sizeof one);
            (void)written; // a full counter is signalled already
        }
        Worker.join();
    }
    if (CancelFd >= 0)
        close(CancelFd);
    // A refusal not yet told goes unheard: nobody is left to tell it to.
    if (PendingReport != 0)
        g_source_remove(PendingReport);
}

void TLogindPowerOff::PowerOffComputer(TPowerOffRefused refused) {
    if (Running.load())
        return;
    if (Worker.joinable())
        Worker.join(); // the previous request has ended, so this returns at once
    Running.store(true);
    {
        const std::lock_guard<std::mutex> lock(ReportMutex);
        Refused = std::move(refused);
    }
    try {
        Worker = std::thread([this] {
            std::string reason;
            if (!RequestLogindPowerOff(CancelFd, &reason))
                ReportRefusal(std::move(reason));
            Running.store(false);
        });
    } catch (const std::system_error&) {
        Running.store(false);
        ReportRefusal("no thread could be started to ask systemd-logind");
    }
}

void TLogindPowerOff::ReportRefusal(std::string reason) {
    // The refusal is told from the event loop's own thread, through the default main context
    // that the window's event loop runs.
    struct TReport {
        TLogindPowerOff* Owner;
        std::string Reason;
    };
    const std::lock_guard<std::mutex> lock(ReportMutex);
    if (PendingReport != 0)
        return; // one refusal at a time is enough to tell
    PendingReport = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            const TReport& report = *static_cast<TReport*>(data);
            TPowerOffRefused refused;
            {
                const std::lock_guard<std::mutex> lock(report.Owner->ReportMutex);
                report.Owner->PendingReport = 0;
                refused = report.Owner->Refused;
            }
            if (refused)
                refused(report.Reason);
            return G_SOURCE_REMOVE;
        },
        new TReport{this, std::move(reason)},
        [](gpointer data) { delete static_cast<TReport*>(data); });
}

std::unique_ptr<TPowerOff> SystemPowerOff() {
    return std::make_unique<TLogindPowerOff>();
}

} // namespace vesperkeep
