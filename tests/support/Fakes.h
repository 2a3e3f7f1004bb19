#pragma once

#include "scheduler/CoreServices.h"
#include "scheduler/ScheduleWindow.h"
#include "settings/Clock.h"
#include "settings/Errors.h"
#include "settings/TimeOfDay.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vesperkeep::test {

// Worked out here rather than by the program's own conversion, so a fault in that conversion
// cannot cancel out between a test's input and its expectation.
inline TTimeOfDay At(int hours, int minutes, int seconds = 0, int milliseconds = 0) {
    const long long elapsed =
        hours * 3'600'000LL + minutes * 60'000LL + seconds * 1'000LL + milliseconds;
    return static_cast<double>(elapsed) / 86'400'000.0;
}

// A clock whose readings the test sets: either one time for every reading, or a queue of
// readings taken one by one. The steady clock stands still until the test moves it.
class TFakeClock final : public TClock {
public:
    TTimeOfDay Now = 0;
    std::deque<TTimeOfDay> NextReadings;
    TLocalDate Date{2024, 3, 5};
    std::int64_t Unix = 1'709'604'000; // 2024-03-05 02:00 UTC
    int Readings = 0;
    std::chrono::milliseconds Steady{1'000'000};

    TTimeOfDay CurrentTimeOfDay() override {
        ++Readings;
        if (!NextReadings.empty()) {
            Now = NextReadings.front();
            NextReadings.pop_front();
        }
        return Now;
    }
    TLocalDate Today() override { return Date; }
    std::chrono::milliseconds SteadyTime() override { return Steady; }
    std::int64_t UnixSeconds() override { return Unix; }
};

// The window as the schedule sees it: fields, timers with the window's switch semantics, and
// the plain messages it was asked to show.
class TFakeWindow final : public TScheduleWindow {
public:
    std::map<TField, std::string> Fields;
    std::map<TTimerId, bool> Timers{{TTimerId::Timer1, true},
                                    {TTimerId::Timer2, true},
                                    {TTimerId::Timer3, true},
                                    {TTimerId::Timer4, false}};
    std::vector<std::string> PlainMessages;
    std::vector<TField> FieldWrites;
    int Timer4Armings = 0; // switches of Timer4 from off to on

    std::string FieldText(TField field) const override {
        const auto found = Fields.find(field);
        return found == Fields.end() ? std::string() : found->second;
    }
    void SetFieldText(TField field, const std::string& text) override {
        Fields[field] = text;
        FieldWrites.push_back(field);
    }
    void SetTimerEnabled(TTimerId timer, bool enabled) override {
        if (timer == TTimerId::Timer4 && enabled && !Timers[timer])
            ++Timer4Armings;
        Timers[timer] = enabled;
    }
    bool TimerEnabled(TTimerId timer) const override { return Timers.at(timer); }
    void ShowPlainMessage(const std::string& text) override { PlainMessages.push_back(text); }

    // What the default error display was given by handlers run through the window.
    std::vector<std::string> Errors;
    void RunEventHandler(const std::function<void()>& handler) override {
        try {
            handler();
        } catch (const ECoreError& error) {
            Errors.push_back(error.Message());
        } catch (const std::exception& error) {
            Errors.push_back(error.what());
        }
    }
};

// One RunProgram call as the launcher was given it.
struct TProgramRun {
    std::vector<std::string> Arguments;
    std::string MoreCommandLine;

    bool operator==(const TProgramRun& other) const {
        return Arguments == other.Arguments && MoreCommandLine == other.MoreCommandLine;
    }
};

inline std::ostream& operator<<(std::ostream& out, const TProgramRun& run) {
    out << "{";
    for (const std::string& argument : run.Arguments)
        out << "[" << argument << "] ";
    return out << "+ [" << run.MoreCommandLine << "]}";
}

// Records what the schedule starts, in two lists: whole command lines, and programs with their
// arguments. Each started program runs until the test ends it. With `Fail` set, every start
// throws instead; a program named in `Missing` is not found, one in `Refused` is found but the
// system refuses to start it. Started programs get process ids from 1001 on, in order.
class TRecordingLauncher final : public TLauncher {
public:
    std::vector<std::string> CommandLines;
    std::vector<TProgramRun> Programs;
    bool Fail = false;
    std::set<std::string> Missing; // first words of command lines, or program names
    std::set<std::string> Refused; // programs found whose start the system refuses
    bool FilteredRights = false;
    std::vector<TProgramEnded> CommandLineEnds;
    std::vector<TProgramEnded> ProgramEnds;

    TProgramStart RunCommandLine(const std::string& commandLine, TProgramEnded ended) override {
        if (Fail)
            throw std::runtime_error("cannot start");
        if (!FindsProgramOf(commandLine))
            return NotStarted(TStartResult::NotFound, "not found");
        CommandLines.push_back(commandLine);
        CommandLineEnds.push_back(std::move(ended));
        return Started(commandLine);
    }
    TProgramStart RunProgram(const std::vector<std::string>& arguments,
                             const std::string& moreCommandLine, TProgramEnded ended) override {
        if (Fail)
            throw std::runtime_error("cannot start");
        if (Missing.count(arguments.front()) != 0)
            return NotStarted(TStartResult::NotFound, "not found");
        if (Refused.count(arguments.front()) != 0)
            return NotStarted(TStartResult::Failed, "Access is denied.");
        Programs.push_back({arguments, moreCommandLine});
        ProgramEnds.push_back(std::move(ended));
        std::vector<std::string> words = arguments;
        for (const std::string& word : CommandLineWords(moreCommandLine))
            words.push_back(word);
        return Started(ShellCommandLine(words));
    }
    bool FindsProgramOf(const std::string& commandLine) const override {
        const std::vector<std::string> words = CommandLineWords(commandLine);
        return !words.empty() && Missing.count(words.front()) == 0;
    }
    std::vector<std::string> CommandLineWords(const std::string& commandLine) const override {
        std::vector<std::string> words;
        std::string word;
        for (const char c : commandLine + " ") {
            if (c != ' ') {
                word += c;
            } else if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        }
        return words;
    }

    bool StartsWithFilteredRights() const override { return FilteredRights; }

    // Ends the started command line or program with this exit code, as the event loop reports it.
    void EndCommandLine(std::size_t index, int code, bool signalled = false) {
        CommandLineEnds.at(index)({signalled, code, {}, {}});
    }
    void EndProgram(std::size_t index, int code, bool signalled = false,
                    const std::string& output = {}, const std::string& errorOutput = {}) {
        ProgramEnds.at(index)({signalled, code, output, errorOutput});
    }

    std::int64_t LastProcessId = 1000;
    TProgramStart Started(const std::string& commandLine) {
        TProgramStart start;
        start.ProcessId = ++LastProcessId;
        start.CommandLine = commandLine;
        return start;
    }
};

class TRecordingPowerOff final : public TPowerOff {
public:
    int Requests = 0;
    TPowerOffRefused LastRefused;

    void PowerOffComputer(TPowerOffRefused refused) override {
        ++Requests;
        LastRefused = std::move(refused);
    }
};

class TRecordingNightLog final : public TNightLog {
public:
    std::vector<TNightRecord> Records;

    void Record(const TNightRecord& record) override { Records.push_back(record); }

    std::vector<TNightEvent> Events() const {
        std::vector<TNightEvent> events;
        for (const TNightRecord& record : Records)
            events.push_back(record.Event);
        return events;
    }
    // The last record of this step; fails the test when there is none.
    const TNightRecord& Last(TNightEvent event) const {
        const auto found = std::find_if(Records.rbegin(), Records.rend(),
                                        [event](const auto& r) { return r.Event == event; });
        if (found == Records.rend())
            throw std::logic_error("no record of step " + std::to_string(unsigned(event)));
        return *found;
    }
};

// A file system whose answers the test sets. Relative paths are taken from /work; every path
// is there and readable, and every folder writable, unless the test says otherwise. The files
// are the paths in `Sizes`, and the small ones read and written whole in `Texts`; a folder lists
// those of `Sizes` directly in it, and only those are renamed.
class TFakeFiles final : public TFiles {
public:
    std::map<std::string, std::uint64_t> Sizes;
    std::map<std::string, std::string> Texts; // small files, read and written whole
    std::set<std::string> Unreadable;
    std::set<std::string> Missing;
    std::map<std::string, TFolderWrite> Folders;           // by the folder's full path
    std::optional<std::uint64_t> Free = 1'000'000'000'000; // nothing: the system cannot tell
    std::optional<std::string> RenameRefusal;              // the system's words for every rename
    std::vector<std::pair<std::string, std::string>> Renames;
    mutable std::vector<std::string> FreeSpaceAsked;
    std::string State = "/state";

    std::string WorkingFolder() const override { return "/work"; }
    std::string FullPath(const std::string& path) const override {
        return !path.empty() && path.front() == '/' ? path : "/work/" + path;
    }
    std::optional<std::uint64_t> FileSize(const std::string& path) const override {
        const auto found = Sizes.find(path);
        return found == Sizes.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
    }
    TAccess Access(const std::string& path) const override {
        if (Missing.count(path) != 0)
            return TAccess::Missing;
        return Unreadable.count(path) != 0 ? TAccess::Unreadable : TAccess::Readable;
    }
    std::string FolderOf(const std::string& path) const override {
        const std::size_t last = path.rfind('/');
        if (last == std::string::npos)
            return WorkingFolder();
        return last == 0 ? std::string("/") : FullPath(path.substr(0, last));
    }
    TFolderWrite FolderWrite(const std::string& folder) const override {
        const auto found = Folders.find(folder);
        return found == Folders.end() ? TFolderWrite::Writable : found->second;
    }
    std::optional<std::uint64_t> FreeSpace(const std::string& path) const override {
        FreeSpaceAsked.push_back(path);
        return Free;
    }
    std::vector<TFolderEntry> FolderEntries(const std::string& folder) const override {
        std::vector<TFolderEntry> entries;
        for (const auto& [path, size] : Sizes)
            if (path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
                path[folder.size()] == '/' &&
                path.find('/', folder.size() + 1) == std::string::npos)
                entries.push_back({path.substr(folder.size() + 1), false, size});
        return entries;
    }
    std::optional<std::string> RenameWithoutReplacing(const std::string& from,
                                                      const std::string& to) override {
        if (RenameRefusal)
            return RenameRefusal;
        if (Sizes.count(from) == 0)
            return std::string("No such file or directory");
        if (Sizes.count(to) != 0)
            return std::string("File exists");
        Renames.emplace_back(from, to);
        Sizes[to] = Sizes[from];
        Sizes.erase(from);
        return std::nullopt;
    }
    std::optional<std::string> ReadSmallFile(const std::string& path) const override {
        const auto found = Texts.find(path);
        return found == Texts.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::optional<std::string> WriteWholeFile(const std::string& path,
                                              const std::string& text) override {
        if (Unreadable.count(path) != 0)
            return std::string("Permission denied");
        Texts[path] = text;
        return std::nullopt;
    }
    std::string StateFolder() const override { return State; }
};

// The stand-ins for everything the schedule needs from outside.
struct TFakeServices {
    TFakeClock Clock;
    TRecordingLauncher Launcher;
    TRecordingPowerOff PowerOff;
    TRecordingNightLog Log;
    TFakeFiles Files;

    TCoreServices Services() { return {Clock, Launcher, PowerOff, Log, Files}; }
};

} // namespace vesperkeep::test
