/* Stands in for the programs vesperkeep.exe starts (the stop command and 7z.exe): copied under
 * their names into a scenario's working folder, where the start finds them. Each run appends one
 * line to launches.log beside the executable as it starts:
 *
 *   NAME <TAB> CREATED <TAB> NOW <TAB> COMMAND LINE <LF>
 *
 * NAME is the executable's own file name. NOW is the local time GetLocalTime gives once the
 * process runs, CREATED the local time at which the Wine server made the process, that is, the
 * moment of the program's start: starting a process under Wine takes long enough on a faked
 * clock running twenty times as fast to blur NOW by seconds. Both are YYYY-MM-DD HH:MM:SS.mmm
 * on the clock the test runs the program under, which this process and the server share. The
 * command line is GetCommandLineA exactly as the program passed it. A GUI program, so no console
 * comes up.
 *
 * What it does then is set by an optional file BASE.options beside it (BASE: the name without
 * ".exe"), one KEY=VALUE a line:
 *
 *   seconds=N   runs N seconds on that clock first, answering messages meanwhile as a program
 *               that is busy but not hung does
 *   write=PATH  then writes its command line into the file PATH (an archive that was made)
 *   exit=N      ends with code N (else 0)
 *
 * and as it ends it appends NAME <TAB> NOW <TAB> CODE <LF> to ends.log beside it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* YYYY-MM-DD HH:MM:SS.mmm */
static void FormatTime(char out[24], const SYSTEMTIME* time) {
    snprintf(out, 24, "%04u-%02u-%02u %02u:%02u:%02u.%03u", time->wYear, time->wMonth, time->wDay,
             time->wHour, time->wMinute, time->wSecond, time->wMilliseconds);
}

/* Appends one line in one write at the end of the file: the stand-ins may write at nearly the
 * same moment. */
static int Append(const char* path, const char* line) {
    HANDLE log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (log == INVALID_HANDLE_VALUE)
        return 0;
    DWORD done = 0;
    const DWORD length = (DWORD)strlen(line);
    const BOOL ok = WriteFile(log, line, length, &done, NULL) && done == length;
    CloseHandle(log);
    return ok;
}

struct Options {
    unsigned seconds;
    int exit_code;
    char write[MAX_PATH];
};

static void ReadOptions(const char* path, struct Options* options) {
    FILE* file = fopen(path, "r");
    if (!file)
        return;
    char line[MAX_PATH + 16];
    while (fgets(line, sizeof line, file)) {
        line[strcspn(line, "\r\n")] = '\0';
        if (strncmp(line, "seconds=", 8) == 0)
            options->seconds = (unsigned)atoi(line + 8);
        else if (strncmp(line, "exit=", 5) == 0)
            options->exit_code = atoi(line + 5);
        else if (strncmp(line, "write=", 6) == 0)
            snprintf(options->write, sizeof options->write, "%s", line + 6);
    }
    fclose(file);
}

/* Runs on the session's clock (GetTickCount64 is faked with it), taking the messages that come
 * meanwhile. */
static void RunFor(unsigned seconds) {
    const ULONGLONG until = GetTickCount64() + 1000ULL * seconds;
    while (GetTickCount64() < until) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show) {
    (void)instance, (void)previous, (void)arguments, (void)show;
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME created, exited, kernel, user, local;
    SYSTEMTIME start;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user) ||
        !FileTimeToLocalFileTime(&created, &local) || !FileTimeToSystemTime(&local, &start))
        return 2;
    char created_text[24], now_text[24];
    FormatTime(created_text, &start);
    FormatTime(now_text, &now);

    char path[MAX_PATH + 32];
    const DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 2;
    char* slash = strrchr(path, '\\');
    char* name = slash ? slash + 1 : path;
    char own_name[MAX_PATH];
    snprintf(own_name, sizeof own_name, "%s", name);
    const char* command = GetCommandLineA();
    const size_t size = strlen(name) + strlen(command) + 64;
    char* line = (char*)HeapAlloc(GetProcessHeap(), 0, size);
    if (!line)
        return 2;
    snprintf(line, size, "%s\t%s\t%s\t%s\n", name, created_text, now_text, command);

    /* The logs and the options go beside the executable, whatever the working directory. */
    strcpy(name, "launches.log");
    if (!Append(path, line))
        return 3;

    struct Options options = {0, 0, ""};
    char* dot = strrchr(own_name, '.');
    const size_t room = sizeof path - (size_t)(name - path);
    snprintf(name, room, "%.*s.options", dot ? (int)(dot - own_name) : (int)strlen(own_name),
             own_name);
    ReadOptions(path, &options);
    RunFor(options.seconds);
    if (options.write[0]) {
        HANDLE made = CreateFileA(options.write, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        DWORD done = 0;
        if (made == INVALID_HANDLE_VALUE)
            return 3;
        WriteFile(made, command, (DWORD)strlen(command), &done, NULL);
        CloseHandle(made);
    }

    SYSTEMTIME ended;
    GetLocalTime(&ended);
    FormatTime(now_text, &ended);
    snprintf(line, size, "%s\t%s\t%d\n", own_name, now_text, options.exit_code);
    strcpy(name, "ends.log");
    if (!Append(path, line))
        return 3;
    return options.exit_code;
}
