/* Reads a program's message table as Event Viewer does, for the installer's tests:
 *
 *   messages.exe PROGRAM ID...
 *
 * writes one line for each ID: the ID, a tab, and the message FormatMessage gives for it with
 * the one insert "probe" (CR and LF written as \r and \n), or "none" and the error where the
 * table has no message for it. Ends with 2 where PROGRAM cannot be loaded. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: messages.exe PROGRAM ID...\n");
        return 2;
    }
    /* As a data file, as the event log reads a message file: nothing of it runs. */
    HMODULE program = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!program) {
        printf("cannot load %s: error %lu\n", argv[1], GetLastError());
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const DWORD id = strtoul(argv[i], NULL, 10);
        const char* insert = "probe";
        DWORD_PTR inserts[] = {(DWORD_PTR)insert};
        char text[1024];
        /* Language 0: the neutral language, then the user's and the system's, then English, as
         * Event Viewer looks. */
        const DWORD length = FormatMessageA(
            FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, program, id, 0, text,
            sizeof text, (va_list*)inserts);
        if (length == 0) {
            printf("%lu\tnone %lu\n", id, GetLastError());
            continue;
        }
        printf("%lu\t", id);
        for (const char* c = text; *c; ++c) {
            if (*c == '\r')
                printf("\\r");
            else if (*c == '\n')
                printf("\\n");
            else
                putchar(*c);
        }
        putchar('\n');
    }
    FreeLibrary(program);
    return 0;
}
