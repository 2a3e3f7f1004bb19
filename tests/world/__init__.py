"""The world the end-to-end tests and the bench run the program in, made one way for all of them:
processes that end with their test (processes), the faked clock (faketime, clock), recorder
stand-ins and what they saw (recorders), an X server with a notification area (x), private buses
with a logind stand-in (buses), a stand-in journal and the private mount namespace that makes it
the program's journal (journal), modern desktop parts (desktop) and what the scenarios read of
them (desktop_views), Wine (wine), the main window's layout (layout), the night the settings
file sets up (night), polls and checks (checks), and the scene that holds the parts of one
scenario (scene, runner) with the program as one of them: the Linux program (linux_program) or
the Windows one under Wine (wine_program), with the probe in its session (wine_probe) and the
event log it writes (event_log). Found through PYTHONPATH, which CMake and the Makefile point at
tests/.
"""
