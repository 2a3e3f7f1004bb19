/* Looks at the windows of the Wine session it runs in, for the end-to-end tests: a console
 * program that reads one command a line from standard input and answers on standard output,
 * so a scenario keeps one probe for its whole run instead of starting Wine for every look.
 * Every answer ends with a line holding a single ".". Window handles are written in hex.
 *
 *   now                     the local time: YYYY-MM-DD HH:MM:SS.mmm
 *   top                     the top-level windows: HWND <TAB> visible <TAB> class <TAB> caption
 *   children HWND           its child windows: HWND <TAB> id <TAB> visible <TAB> class <TAB> text
 *   text HWND ID            the text of the child control ID (GetDlgItemTextA)
 *   rect HWND               the window's rectangle on the screen: left top right bottom
 *   sync HWND               returns once the window's thread has handled a message sent to it
 *                           now (a barrier: whatever that thread did before is done), or says
 *                           "timeout" after 10 s
 *   click HWND ID           presses the button ID of a dialog (a message box's OK is 1)
 *
 * Texts are the ANSI texts the windows hold; a tab, CR or LF in them is written as a blank. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static void Clean(char* text) {
    for (; *text; ++text)
        if (*text == '\t' || *text == '\r' || *text == '\n')
            *text = ' ';
}

static void ListWindow(HWND window, int with_id) {
    char name[256] = "";
    char text[4096] = "";
    GetClassNameA(window, name, sizeof name);
    GetWindowTextA(window, text, sizeof text);
    Clean(name);
    Clean(text);
    if (with_id)
        printf("%llx\t%d\t%d\t%s\t%s\n", (unsigned long long)(UINT_PTR)window, GetDlgCtrlID(window),
               IsWindowVisible(window) ? 1 : 0, name, text);
    else
        printf("%llx\t%d\t%s\t%s\n", (unsigned long long)(UINT_PTR)window,
               IsWindowVisible(window) ? 1 : 0, name, text);
}

static BOOL CALLBACK PrintTop(HWND window, LPARAM unused) {
    (void)unused;
    ListWindow(window, 0);
    return TRUE;
}

static BOOL CALLBACK PrintChild(HWND window, LPARAM unused) {
    (void)unused;
    ListWindow(window, 1);
    return TRUE;
}

static HWND Handle(const char* text) {
    return (HWND)(UINT_PTR)strtoull(text ? text : "0", NULL, 16);
}

static void Answer(char* line) {
    const char* command = strtok(line, " \r\n");
    const char* first = strtok(NULL, " \r\n");
    const char* second = strtok(NULL, " \r\n");
    if (!command) {
    } else if (strcmp(command, "now") == 0) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        printf("%04u-%02u-%02u %02u:%02u:%02u.%03u\n", now.wYear, now.wMonth, now.wDay, now.wHour,
               now.wMinute, now.wSecond, now.wMilliseconds);
    } else if (strcmp(command, "top") == 0) {
        EnumWindows(PrintTop, 0);
    } else if (strcmp(command, "children") == 0) {
        EnumChildWindows(Handle(first), PrintChild, 0);
    } else if (strcmp(command, "text") == 0 && second) {
        char text[4096] = "";
        SetLastError(0);
        const UINT length = GetDlgItemTextA(Handle(first), atoi(second), text, sizeof text);
        if (length == 0 && GetLastError() != 0) {
            printf("error %lu\n", GetLastError());
        } else {
            Clean(text);
            printf("ok %s\n", text);
        }
    } else if (strcmp(command, "rect") == 0) {
        RECT box;
        if (GetWindowRect(Handle(first), &box))
            printf("%ld %ld %ld %ld\n", box.left, box.top, box.right, box.bottom);
        else
            printf("error %lu\n", GetLastError());
    } else if (strcmp(command, "sync") == 0) {
        DWORD_PTR result = 0;
        const LRESULT done = SendMessageTimeoutA(Handle(first), WM_NULL, 0, 0,
                                                 SMTO_BLOCK | SMTO_ABORTIFHUNG, 10000, &result);
        printf(done ? "ok\n" : "timeout\n");
    } else if (strcmp(command, "click") == 0 && second) {
        /* Posted, so a dialog that ends on it does not keep the probe waiting. */
        const BOOL done =
            PostMessageA(Handle(first), WM_COMMAND, MAKEWPARAM(atoi(second), BN_CLICKED),
                         (LPARAM)GetDlgItem(Handle(first), atoi(second)));
        printf(done ? "ok\n" : "error %lu\n", GetLastError());
    } else {
        printf("unknown command\n");
    }
    printf(".\n");
    fflush(stdout);
}

int main(void) {
    char line[1024];
    printf("ready\n.\n");
    fflush(stdout);
    while (fgets(line, sizeof line, stdin))
        Answer(line);
    return 0;
}
