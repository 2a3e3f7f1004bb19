/* Stands in for the programs vesperkeep.exe starts (the stop command and 7z.exe): copied under
 * their names into a scenario's working folder, where WinExec finds them. Each run appends one
 * line to launches.log beside the executable and ends at once:
 *
 *   NAME <TAB> CREATED <TAB> NOW <TAB> COMMAND LINE <LF>
 *
 * NAME is the executable's own file name. NOW is the local time GetLocalTime gives once the
 * process runs, CREATED the local time at which the Wine server made the process, that is, the
 * moment of the program's WinExec: starting a process under Wine takes long enough on a faked
 * clock running twenty times as fast to blur NOW by seconds. Both are YYYY-MM-DD HH:MM:SS.mmm
 * on the clock the test runs the program under, which this process and the server share. The
 * command line is GetCommandLineA exactly as the program passed it. A GUI program, so no console
 * comes up. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* YYYY-MM-DD HH:MM:SS.mmm */
static void FormatTime(char out[24], const SYSTEMTIME* time) {
    snprintf(out, 24, "%04u-%02u-%02u %02u:%02u:%02u.%03u", time->wYear, time->wMonth, time->wDay,
             time->wHour, time->wMinute, time->wSecond, time->wMilliseconds);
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
    const char* command = GetCommandLineA();
    const size_t size = strlen(name) + strlen(command) + 64;
    char* line = (char*)HeapAlloc(GetProcessHeap(), 0, size);
    if (!line)
        return 2;
    const int written =
        snprintf(line, size, "%s\t%s\t%s\t%s\n", name, created_text, now_text, command);

    /* The log goes beside the executable, whatever the working directory. */
    strcpy(name, "launches.log");
    /* Append-only access: the two stand-ins may write at nearly the same moment, and each line
     * goes out in one write at the end of the file. */
    HANDLE log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (log == INVALID_HANDLE_VALUE)
        return 3;
    DWORD done = 0;
    const BOOL ok =
        written > 0 && WriteFile(log, line, (DWORD)written, &done, NULL) && done == (DWORD)written;
    CloseHandle(log);
    return ok ? 0 : 3;
}
